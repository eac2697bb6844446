/*
 * Checks how a texture property's keys turn names into live GL textures and back into text. The
 * fixture opens a small window for the GL context, registers an effect type of its own and makes
 * one effect from it, whose property each test fills with keys. Textures are found by name among
 * those already alive, or else loaded from an image on the search path. Tests compare texture
 * pointers rather than drawn pixels, so the images' contents don't matter.
 */
#include <tovel/show/EffectTypes.h>
#include <tovel/GL/Context.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/TextureProperty.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <GL/gl.h>
#include <gtest/gtest.h>


using kesh::Image;
using kesh::Ref;
using tovel::GL::Context;
using tovel::GL::Texture;
using namespace tovel::show;

namespace {

class Textured : public Effect {
public:
  Textured(EffectType& type, const std::string& name) : Effect(type, name) {}
  TextureProperty image{"Image", *this};
};

class TextureKeyGL : public test::gl::WindowFixture {
protected:
  TextureKeyGL() : WindowFixture(160, 120) {}
  EffectTemplate<Textured>& type() { return textured; }
  // The test's own type, gone with the test (after what it made).
  tovel::show::EffectTypes types;
  // Initialised from `types`, so it must stay declared after it: members are built in declaration
  // order.
  EffectTemplate<Textured>& textured = types.add<Textured>("Textured test effect");
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    // `release` hands the new effect over to the `effect` pointer; the downcast holds because this
    // type makes Textured effects.
    effect = static_cast<Textured*>(type().createEffect("").release());
  }
  void TearDown() override {
    // Keys hold their textures; they go before the context.
    effect.reset();
    a = nullptr;
    b = nullptr;
    WindowFixture::TearDown();
  }
  // Two live mipmapped textures, as shows name them.
  void makeTextures() {
    Image pixels(kesh::RGB888, 2, 2);
    a = Texture::createInstance(pixels, Texture::MIPMAPPED, "texture-a");
    b = Texture::createInstance(pixels, Texture::MIPMAPPED, "texture-b");
    ASSERT_TRUE(a && b);
  }

  kesh::Ptr<Textured> effect;
  Ref<Texture> a, b;
};

}  // namespace

TEST_F(TextureKeyGL, eachKeysTextureHoldsUntilTheNextKey) {
  makeTextures();
  EXPECT_EQ(effect->image.getValue(1.0), nullptr);
  // The later key is made first, so the lookup has to go by the keys' moments, not by the order
  // they were made in.
  effect->image.createKey(4.0, "texture-b");
  effect->image.createKey(0.0, "texture-a");
  struct Case { double time; Texture* expected; };
  // A key counts from its own moment on: 3.999 still gives a, 4.0 already b, and the last key
  // holds without end.
  const Case cases[] = {{0.0, a.get()}, {2.0, a.get()}, {3.999, a.get()}, {4.0, b.get()}, {60.0, b.get()}};
  for (const Case& c : cases)
    EXPECT_EQ(effect->image.getValue(c.time), c.expected) << "at " << c.time;
}

TEST_F(TextureKeyGL, valueTextIsTheTextureName) {
  makeTextures();
  auto* key = static_cast<TextureKey*>(effect->image.createKey(1.0, "texture-a"));
  EXPECT_EQ(key->getValue(), a.get());
  EXPECT_EQ(key->getValueText(), "texture-a");
  key->setValueText("");
  EXPECT_EQ(key->getValue(), nullptr);
  EXPECT_EQ(key->getValueText(), "");

  // The key keeps its texture alive.
  key->setValue(b.get());
  Texture* held = b.get();
  // With the test's own reference dropped, the name can still be found only if the key holds one.
  b = nullptr;
  EXPECT_EQ(Texture::find("texture-b"), held);
  EXPECT_EQ(key->getValueText(), "texture-b");
}

TEST_F(TextureKeyGL, imageNamesAreLoadedAsMipmappedTextures) {
  test::CurrentRegistry registry;
  registry.make<kesh::ImageCodecPNG>();
  test::TempDir dir;
  Image pixels(kesh::RGBA8888, 4, 4);
  ASSERT_TRUE(kesh::Resource<Image>::save(dir.file("key-image.png"), pixels));
  ASSERT_TRUE(kesh::Resource<Image>::addSearchPath(dir.path()));
  auto* key = static_cast<TextureKey*>(effect->image.createKey(0.0, "key-image"));
  ASSERT_NE(key->getValue(), nullptr);
  EXPECT_EQ(key->getValue()->getFlags(), unsigned(Texture::MIPMAPPED));
  EXPECT_EQ(key->getValueText(), "key-image");
}

TEST_F(TextureKeyGL, unloadableNamesGiveNoTextureAndTheReason) {
  Image pixels(kesh::RGB888, 2, 2);
  Ref<Texture> plain(Texture::createInstance(pixels, 0, "plain-key-texture"));
  ASSERT_TRUE(plain);
  struct Case { const char* text; const char* message; };
  const Case cases[] = {
      {"missing-key-image", "Cannot find image missing-key-image for texture"},
      // A texture of that name exists, but not mipmapped.
      {"plain-key-texture", "Flags differ for cached texture"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so that the exact comparison below sees only this case's
    // message.
    test::LogCapture log;
    PropertyKey* key = effect->image.createKey(2.0, c.text);
    EXPECT_EQ(static_cast<TextureKey*>(key)->getValue(), nullptr) << c.text;
    EXPECT_EQ(key->getValueText(), "");
    EXPECT_EQ(log.texts(), std::vector<std::string>{c.message});
    // Deleting a key also takes it out of its property, which the check after the loop relies on.
    delete key;
  }
  EXPECT_TRUE(effect->image.getKeys().empty());
}
