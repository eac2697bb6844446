// Render passes and their state cache against real OpenGL: which calls a
// pass sends (through the cache's call counter) and what ends up drawn.
#include <tovel/GL/Context.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/StateCache.h>
#include <tovel/GL/Texture.h>

#include "LogCapture.h"
#include "WindowFixture.h"

#include <kesh/Image.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>

using kesh::ColorRGBA;
using kesh::Ref;
using tovel::GL::BlendFactor;
using tovel::GL::CompareFunction;
using tovel::GL::CullMode;
using tovel::GL::PolygonMode;
using tovel::GL::Context;
using tovel::GL::GLCallKind;
using tovel::GL::RenderPass;
using tovel::GL::ScreenCanvas;
using tovel::GL::ShaderProgram;
using tovel::GL::StateCache;
using tovel::GL::Texture;
using tovel::GL::TextureLayer;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
using Calls = std::map<std::string, std::uint64_t>;

// Counted calls per kind, by name, for readable failures.
Calls snapshot() {
  // Kinds with a count of zero are left out. Comparing the whole map with an expected one
  // therefore also proves that no other kind of call was sent.
  Calls calls;
  for (unsigned k = 0; k < unsigned(GLCallKind::COUNT); k++)
    if (std::uint64_t n = StateCache::getCallCount(GLCallKind(k)))
      calls[StateCache::getCallKindName(GLCallKind(k))] = n;
  return calls;
}

// What running f sent, by kind.
Calls callsOf(const std::function<void()>& f) {
  // The counters are shared by the whole program and are reset here, so calls to this function
  // cannot be nested: the inner one would wipe the outer one's counts.
  StateCache::resetCallCounts();
  f();
  return snapshot();
}

// A 2 by 2 image, top row first: red, green / blue, white.
Ref<kesh::Image> quadrantImage() {
  Ref<kesh::Image> image(new kesh::Image(kesh::RGBA8888, 2, 2));
  // Four bytes per pixel, so 2 * 2 * 4 = 16 values.
  const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::copy(std::begin(pixels), std::end(pixels), image->getPixels());
  return image;
}

// A square with texture coordinates 0 to 1, counter-clockwise (front
// facing) unless flipped, at depth z (-1 near, 1 far in the pixel projection).
void square(float x0, float y0, float size, float z = 0.f, bool clockwise = false) {
  // Both branches give each corner the same texture coordinate and differ only in the order of the
  // corners. A flipped square thus shows the same picture and changes only which face is seen.
  const float x1 = x0 + size, y1 = y0 + size;
  glBegin(GL_QUADS);
  if (!clockwise) {
    glTexCoord2f(0, 0), glVertex3f(x0, y0, z);
    glTexCoord2f(1, 0), glVertex3f(x1, y0, z);
    glTexCoord2f(1, 1), glVertex3f(x1, y1, z);
    glTexCoord2f(0, 1), glVertex3f(x0, y1, z);
  } else {
    glTexCoord2f(0, 0), glVertex3f(x0, y0, z);
    glTexCoord2f(0, 1), glVertex3f(x0, y1, z);
    glTexCoord2f(1, 1), glVertex3f(x1, y1, z);
    glTexCoord2f(1, 0), glVertex3f(x1, y0, z);
  }
  glEnd();
}

// Queries on one unit; the active unit the cache believes in is put back.
bool enabledOnUnit(unsigned unit, GLenum capability) {
  // These calls go straight to GL, past the cache. If the unit were not put back, the cache would
  // skip a switch it thinks unnecessary and later calls would land on the wrong unit.
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  bool on = glIsEnabled(capability);
  glActiveTextureARB(GLenum(active));
  return on;
}

// Reads from the texture bound to that target on the unit, with the same save and restore of the
// active unit as above.
GLint textureParameterOnUnit(unsigned unit, GLenum target, GLenum name) {
  GLint active = 0, value = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  glGetTexParameteriv(target, name, &value);
  glActiveTextureARB(GLenum(active));
  return value;
}

// Gives each test a cleared 640 by 480 canvas where one unit is one pixel with the origin at the
// bottom left, so square() and pixelAt() take the same coordinates. Pass defaults apply until a
// test changes them.
class RenderPassGL : public test::gl::WindowFixture {
protected:
  RenderPassGL() : WindowFixture(640, 480) { settings.depthBits = 24; }
  void SetUp() override {
    // A fatal failure in the base only returns from the base's function. Without this check the GL
    // calls below would run with no context.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    // The expected line widths are worked out from this height.
    ASSERT_EQ(Context::get()->getHeight(), 480u);
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    canvas.clearDepthBuffer();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With near 1 and far -1, z is scaled by -2 / (-1 - 1) = 1 and so is not negated. z -1 lands
    // at depth 0, z 0 at 0.5 and z 1 at 1, which is how the depth values in the tests below are
    // worked out.
    glOrtho(0, 640, 0, 480, 1, -1);  // z -1 is near
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override {
    // Must come while the context still exists. It makes a GL error left over from any test body
    // fail that test, so the tests need not ask themselves.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    canvas.end();
    WindowFixture::TearDown();
  }

  // Makes a new texture on each call, so two calls give two objects with the same picture and
  // separate sampling values.
  Ref<Texture> texture(unsigned flags = 0, const std::string& name = "") {
    Ref<kesh::Image> image = quadrantImage();
    return Ref<Texture>(Texture::createInstance(*image, flags, name));
  }

  ScreenCanvas canvas;
  // Capturing starts when the fixture is constructed, before SetUp(), so a test that expects an
  // empty log also covers the making of the window and context.
  test::LogCapture log;
};

// A pass that differs from the defaults everywhere a test can see.
RenderPass busyPass(Texture* t) {
  // The pass takes its own reference to the texture, which the reference count in the new context
  // test relies on.
  RenderPass pass("busy");
  pass.setCullMode(CullMode::FRONT);
  pass.setSrcFactor(BlendFactor::SRC_ALPHA);
  pass.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA);
  pass.setDepthFunction(CompareFunction::LESS_EQUAL);
  pass.setPolygonMode(PolygonMode::LINES);
  // Half of one hundredth of the canvas height: 0.005 * 480 = 2.4 pixels.
  pass.setLineWidth(0.5f);
  pass.setDefaultColor(ColorRGBA(0.2f, 0.4f, 0.6f, 0.8f));
  TextureLayer& layer = pass.createTextureLayer();
  layer.setTexture(t);
  layer.setCombineMode(GL_REPLACE);
  layer.setCombineColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1.f));
  layer.setMinFilter(GL_NEAREST);
  layer.setAddressMode(GL_CLAMP);
  return pass;
}

TEST_F(RenderPassGL, secondApplicationSendsOnlyTheCurrentColour) {
  Ref<Texture> t = texture();
  RenderPass pass = busyPass(t.get());
  // Nothing was applied since SetUp() made the context, so the cache has no known values to
  // compare with yet.
  Calls first = callsOf([&] { pass.apply(); });
  EXPECT_GT(first.size(), 10u) << "the first application after the context is made sends everything";
  EXPECT_FALSE(pass.isDirty());
  // An unlit pass sends its colour even when it is unchanged, so one colour call is the least such
  // a pass can cost.
  EXPECT_EQ(callsOf([&] { pass.apply(); }), (Calls{{"color", 1}}));

  // Lit passes do not send the current colour at all.
  RenderPass lit;
  lit.setLit(true);
  // Applied once uncounted, so that switching lighting on is not part of the count below.
  lit.apply();
  EXPECT_EQ(callsOf([&] { lit.apply(); }), Calls{});
}

// From the default pass applied, one field changed sends exactly this.
struct FieldChange {
  // Becomes the test's name, so it has to be unique in the table and made of letters, digits or
  // underscores.
  const char* name;
  // Gets a fresh default pass, before that pass is applied.
  std::function<void(RenderPass&)> change;
  // The full expected map: a kind sent but not listed here fails the test as much as one listed
  // but not sent.
  Calls calls;
};

// The colour is listed for each unlit entry and missing from the two lit ones. Some entries send
// less than might be expected: with depth writing and testing both off, one disable is enough and
// no depth mask is sent, and changing only the alpha function sends nothing but the colour.
// Turning off testing alone changes the depth function and leaves the test enabled.
const FieldChange kFieldChanges[] = {
    {"blending", [](RenderPass& p) { p.setSrcFactor(BlendFactor::SRC_ALPHA), p.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA); },
     {{"enable", 1}, {"blend function", 1}, {"color", 1}}},
    {"noCulling", [](RenderPass& p) { p.setCullMode(CullMode::NONE); }, {{"disable", 1}, {"color", 1}}},
    {"frontCulling", [](RenderPass& p) { p.setCullMode(CullMode::FRONT); }, {{"cull face", 1}, {"color", 1}}},
    {"lighting", [](RenderPass& p) { p.setLit(true); }, {{"enable", 1}}},
    {"litMaterial", [](RenderPass& p) { p.setLit(true), p.setDiffuseColor(ColorRGBA(1, 0, 0, 1)), p.setShininess(8); },
     {{"enable", 1}, {"material", 2}}},
    {"polygonMode", [](RenderPass& p) { p.setPolygonMode(PolygonMode::LINES); }, {{"polygon mode", 1}, {"color", 1}}},
    {"lineWidth", [](RenderPass& p) { p.setLineWidth(2); }, {{"line width", 1}, {"color", 1}}},
    {"depthFunction", [](RenderPass& p) { p.setDepthFunction(CompareFunction::GREATER_EQUAL); }, {{"depth function", 1}, {"color", 1}}},
    {"writingOnly", [](RenderPass& p) { p.setDepthTesting(false); }, {{"depth function", 1}, {"color", 1}}},
    {"testingOnly", [](RenderPass& p) { p.setDepthWriting(false); }, {{"depth mask", 1}, {"color", 1}}},
    {"noDepth", [](RenderPass& p) { p.setDepthWriting(false), p.setDepthTesting(false); }, {{"disable", 1}, {"color", 1}}},
    {"colorWriting", [](RenderPass& p) { p.setColorWriting(false); }, {{"color mask", 1}, {"color", 1}}},
    {"alphaFunction", [](RenderPass& p) { p.setAlphaFunction(CompareFunction::GREATER); }, {{"color", 1}}},
};

class RenderPassFieldGL : public RenderPassGL, public ::testing::WithParamInterface<FieldChange> {};

TEST_P(RenderPassFieldGL, sendsOnlyTheChangedField) {
  RenderPass base;
  // The first application fills the cache, and the second makes sure nothing of it is left over to
  // be counted with the changed pass.
  base.apply();
  base.apply();
  RenderPass changed;
  GetParam().change(changed);
  EXPECT_EQ(callsOf([&] { changed.apply(); }), GetParam().calls);
  // The change has now reached the cache, so a repeat costs only the colour, or nothing if the
  // pass is lit.
  EXPECT_EQ(callsOf([&] { changed.apply(); }), changed.isLit() ? Calls{} : (Calls{{"color", 1}}));
}

// The prefix is left empty and the table's names serve as suffixes, so a failure names the field
// concerned.
INSTANTIATE_TEST_SUITE_P(, RenderPassFieldGL, ::testing::ValuesIn(kFieldChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Each square lies nearer than the one before, because the default GL_LESS would reject a square
// drawn again at the same depth.
TEST_F(RenderPassGL, blendingPassBlendsAndTheDefaultPassTurnsItOff) {
  RenderPass red;
  red.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  red.apply();
  square(0, 0, 100, -0.1f);
  RenderPass halfGreen;
  halfGreen.setSrcFactor(BlendFactor::SRC_ALPHA);
  halfGreen.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA);
  halfGreen.setDefaultColor(ColorRGBA(0, 1, 0, 0.5f));
  halfGreen.apply();
  square(0, 0, 100, -0.2f);
  Pixel mixed = pixelAt(50, 50);
  // Half of the green over half of the red: 0.5 * 255 is about 128 in both channels.
  EXPECT_NEAR(mixed[0], 128, 2);
  EXPECT_NEAR(mixed[1], 128, 2);

  RenderPass plain;
  // The same half transparent green as before. With blending off its alpha has no effect, so full
  // green replaces the mix.
  plain.setDefaultColor(ColorRGBA(0, 1, 0, 0.5f));
  plain.apply();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  square(0, 0, 100, -0.3f);
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 255, 0}));
}

// The depths, in order, are 0.25 and 0.75 for the untested squares, then 0.9 and 0.5 for the
// tested ones. 0.9 fails against 0.75 and 0.5 passes. Had the second square not written its depth,
// 0.5 would have been compared with 0.25 and hidden.
TEST_F(RenderPassGL, depthWritingWithoutTestingDrawsEverythingAndTestingHidesWhatIsBehind) {
  RenderPass writeOnly;
  writeOnly.setDepthTesting(false);
  writeOnly.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  writeOnly.apply();
  // GL writes no depth while the depth test is disabled. Writing without testing therefore keeps
  // the test enabled and lets GL_ALWAYS pass everything.
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  GLint function = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &function);
  EXPECT_EQ(function, GL_ALWAYS);
  square(0, 0, 100, -0.5f);  // near
  writeOnly.setDefaultColor(ColorRGBA(0, 0, 1, 1));
  writeOnly.apply();
  square(0, 0, 100, 0.5f);  // far, drawn anyway, and its depth written
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 0, 255}));

  // The default pass tests with GL_LESS again, although it never changed
  // its own function: the cache knows GL holds GL_ALWAYS.
  RenderPass tested;
  tested.setDefaultColor(ColorRGBA(0, 1, 0, 1));
  tested.apply();
  glGetIntegerv(GL_DEPTH_FUNC, &function);
  EXPECT_EQ(function, GL_LESS);
  square(0, 0, 100, 0.8f);  // behind the far square: hidden
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 0, 255}));
  square(0, 0, 100, 0.f);  // in front of it
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 255, 0}));
}

// The buffer holds 0.5 after the first square. The testing-only square at 0.25 passes but must
// leave 0.5 there, so the last one at 0.4 is still drawn. If 0.25 had been written, it would be
// hidden and the pixel would stay red.
TEST_F(RenderPassGL, passWithoutDepthThenTestingOnlyKeepsTheDepthBuffer) {
  RenderPass writer;  // fills the depth buffer at 0
  writer.apply();
  square(0, 0, 100, 0.f);
  RenderPass none;
  none.setDepthTesting(false);
  none.setDepthWriting(false);
  none.apply();
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  // Follows a pass that disabled the depth test, so both the enable and the mask have to be
  // brought up to date here.
  RenderPass testOnly;
  testOnly.setDepthWriting(false);
  testOnly.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  testOnly.apply();
  // Starts as the opposite of the expected value, so a query that wrote nothing would be noticed.
  GLboolean mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_FALSE);
  square(0, 0, 100, -0.5f);  // passes the test, writes no depth
  RenderPass behind;
  behind.setDefaultColor(ColorRGBA(0, 0, 1, 1));
  behind.apply();
  square(0, 0, 100, -0.2f);  // nearer than 0: still drawn, as nothing wrote -0.5
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 0, 255}));
}

TEST_F(RenderPassGL, cullingDropsTheCulledFacesOnly) {
  RenderPass back;  // culls back faces by default
  back.setDefaultColor(ColorRGBA(1, 1, 1, 1));
  back.apply();
  // Clockwise, so it shows its back face and is dropped: the pixel stays as black as the clear
  // left it.
  square(0, 0, 50, 0.f, true);
  square(100, 0, 50, 0.f, false);
  EXPECT_EQ(pixelAt(25, 25), (Pixel{0, 0, 0}));
  EXPECT_EQ(pixelAt(125, 25), (Pixel{255, 255, 255}));

  RenderPass none;
  none.setCullMode(CullMode::NONE);
  none.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  none.apply();
  // The same flipped square as the one dropped above, now drawn because nothing is culled.
  square(0, 0, 50, -0.5f, true);
  EXPECT_EQ(pixelAt(25, 25), (Pixel{255, 0, 0}));

  RenderPass front;
  front.setCullMode(CullMode::FRONT);
  front.setDefaultColor(ColorRGBA(0, 1, 0, 1));
  front.apply();
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  // Nearer than the white square already there, so the depth test would let it through. Only the
  // culling can keep the pixel white.
  square(100, 0, 50, -0.5f, false);
  EXPECT_EQ(pixelAt(125, 25), (Pixel{255, 255, 255}));
}

TEST_F(RenderPassGL, lineWidthIsHundredthsOfTheCanvasHeight) {
  RenderPass pass;
  pass.apply();
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  // The default width of 1 means one hundredth of the height: 480 / 100 = 4.8 pixels.
  EXPECT_FLOAT_EQ(width, 4.8f);
  // 100 / 480 hundredths of 480 pixels is exactly one pixel.
  pass.setLineWidth(100.f / 480.f);
  pass.apply();
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_FLOAT_EQ(width, 1.f);
}

TEST_F(RenderPassGL, textureLayerDrawsItsTextureWithItsFiltersAndCombineMode) {
  Ref<Texture> t = texture();
  RenderPass pass;
  pass.setDefaultColor(ColorRGBA(1, 1, 1, 1));
  TextureLayer& layer = pass.createTextureLayer();
  layer.setTexture(t.get());
  // Each texel covers 100 by 100 pixels of the square drawn below. Nearest filtering keeps its
  // colour pure, where linear filtering would mix in its neighbours and break the exact
  // comparisons.
  layer.setMagFilter(GL_NEAREST);
  pass.apply();
  // No mipmaps: the default GL_LINEAR_MIPMAP_LINEAR is applied as GL_LINEAR.
  EXPECT_EQ(t->getMinFilter(), unsigned(GL_LINEAR));
  EXPECT_EQ(textureParameterOnUnit(0, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  square(0, 0, 200);
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 0, 255}));     // bottom left of the image
  EXPECT_EQ(pixelAt(150, 150), (Pixel{0, 255, 0}));   // top right
  EXPECT_EQ(pixelAt(50, 150), (Pixel{255, 0, 0}));    // top left

  // Modulated by the colour; replaced ignores it.
  pass.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  pass.apply();
  // This and the later squares come steadily nearer, from 0 to -0.9, so each passes GL_LESS over
  // the one before.
  square(0, 0, 200, -0.5f);
  EXPECT_EQ(pixelAt(150, 50), (Pixel{255, 0, 0}));  // white texel times red
  EXPECT_EQ(pixelAt(150, 150), (Pixel{0, 0, 0}));   // green texel times red
  // The layer is a reference into the pass, so the change takes effect at the next apply().
  layer.setCombineMode(GL_REPLACE);
  // The full application left the last unit active.
  EXPECT_EQ(callsOf([&] { pass.apply(); }),
            (Calls{{"active texture", 1}, {"color", 1}, {"texture environment", 1}}));
  square(0, 0, 200, -0.7f);
  EXPECT_EQ(pixelAt(150, 150), (Pixel{0, 255, 0}));

  // Without the layer the square is the plain colour.
  RenderPass untextured;
  untextured.setDefaultColor(ColorRGBA(0.f, 1.f, 1.f, 1.f));
  // One disable turns texturing off on unit 0. No unit switch is needed, as the application before
  // left that unit active.
  EXPECT_EQ(callsOf([&] { untextured.apply(); }),
            (Calls{{"disable", 1}, {"color", 1}}));
  square(0, 0, 200, -0.9f);
  EXPECT_EQ(pixelAt(150, 150), (Pixel{0, 255, 255}));
}

// Both passes use one texture on one unit and differ only in address mode. Sampling values are
// part of the texture object in GL, so applying the second pass changes the texture itself and not
// the unit.
TEST_F(RenderPassGL, samplingValuesAreComparedWithTheTextureNotTheUnit) {
  Ref<Texture> t = texture();
  RenderPass a, b;
  a.createTextureLayer().setTexture(t.get());
  b.createTextureLayer().setTexture(t.get());
  b.getTextureLayer(0).setAddressMode(GL_CLAMP);
  a.apply();
  // The two parameters are the address mode for the two directions, S and T. The texture is
  // already bound, so no bind is sent.
  EXPECT_EQ(callsOf([&] { b.apply(); }),
            (Calls{{"active texture", 1}, {"color", 1}, {"texture parameter", 2}}));
  EXPECT_EQ(t->getAddressMode(), unsigned(GL_CLAMP));
  // Another texture on the same unit is bound; its own values are sent
  // only where they differ from what it remembers.
  Ref<Texture> other = texture();
  // Set on the texture beforehand, so that it already agrees with the pass and the address mode
  // need not be sent again.
  other->setAddressMode(GL_CLAMP);
  b.getTextureLayer(0).setTexture(other.get());
  Calls calls = callsOf([&] { b.apply(); });
  // Indexing gives 0 for a kind that was not sent, so this fails cleanly instead of throwing.
  EXPECT_EQ(calls["bind texture"], 1u);
  EXPECT_EQ(calls.count("texture parameter"), other->getMinFilter() == GL_LINEAR ? 0u : 1u);
}

TEST_F(RenderPassGL, onePassLayerSwitchesTheOtherUnitsOff) {
  // With a single unit the second layer would have nowhere to go.
  ASSERT_GE(Context::getTextureUnitCount(), 2u);
  Ref<Texture> t = texture();
  RenderPass two;
  two.createTextureLayer().setTexture(t.get());
  two.createTextureLayer().setTexture(t.get());
  two.apply();
  EXPECT_TRUE(enabledOnUnit(1, GL_TEXTURE_2D));
  // Repeated so that nothing from the first, full application is counted below.
  two.apply();
  RenderPass one;
  one.createTextureLayer().setTexture(t.get());
  // Unit 0 already holds this texture. The only work is to switch to unit 1 and disable texturing
  // there.
  EXPECT_EQ(callsOf([&] { one.apply(); }),
            (Calls{{"active texture", 1}, {"color", 1}, {"disable", 1}}));
  EXPECT_TRUE(enabledOnUnit(0, GL_TEXTURE_2D));
  EXPECT_FALSE(enabledOnUnit(1, GL_TEXTURE_2D));
}

TEST_F(RenderPassGL, compatibleUpToTheUnitCount) {
  const unsigned units = Context::getTextureUnitCount();
  RenderPass pass;
  EXPECT_TRUE(pass.isCompatible());
  for (unsigned i = 0; i < units; i++)
    pass.createTextureLayer();
  EXPECT_TRUE(pass.isCompatible());
  // Layers take units in the order they are created, counted from 0, so the last one that fits has
  // unit units - 1.
  EXPECT_EQ(pass.getTextureLayer(units - 1).getUnit(), units - 1);
  // One layer more than there are units makes the pass incompatible. Applying it still works, and
  // ignoring the layer writes nothing to the log.
  pass.createTextureLayer();
  EXPECT_FALSE(pass.isCompatible());
  pass.apply();  // the extra layer is ignored
  EXPECT_TRUE(log.entries().empty());
}

// A sampler name only has meaning with a program. Without one the layer is reported but still
// textures through fixed function, so the green quadrant appears.
TEST_F(RenderPassGL, samplerWithoutProgramLogsAndStillBindsTheTexture) {
  Ref<Texture> t = texture();
  RenderPass pass;
  TextureLayer& layer = pass.createTextureLayer();
  layer.setTexture(t.get());
  layer.setMagFilter(GL_NEAREST);
  layer.setSamplerName("image");
  pass.apply();
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "Cannot bind texture layer 0 to GLSL sampler uniform image without a current permutation"});
  square(0, 0, 200);
  EXPECT_EQ(pixelAt(150, 150), (Pixel{0, 255, 0}));

  layer.setTexture(nullptr);
  // The log keeps growing, so it is emptied before the next exact comparison.
  log.clear();
  pass.apply();
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Texture layer 0 with no texture bound to GLSL sampler uniform image"});
}

// A sampler uniform starts at 0 in GLSL. If the pass failed to set it, the shader would read the
// white texture on unit 0, and both pixels checked below would be white.
TEST_F(RenderPassGL, samplerUniformReadsItsUnit) {
  ASSERT_TRUE(Context::hasGLSLPrograms());
  ASSERT_GE(Context::getTextureUnitCount(), 2u);
  kesh::Ref<tovel::GL::VertexShader> vertex(new tovel::GL::VertexShader(
      "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }\n", ""));
  kesh::Ref<tovel::GL::FragmentShader> fragment(new tovel::GL::FragmentShader(
      "uniform sampler2D image;\nvoid main() { gl_FragColor = texture2D(image, gl_TexCoord[0].st); }\n", ""));
  Ref<ShaderProgram> program(ShaderProgram::createInstance(*vertex, *fragment, ""));
  ASSERT_TRUE(program);
  // Starts from fixed function, so that the program drawn with below can only have been put in use
  // by the pass.
  ShaderProgram::useFixedFunction();

  // Unit 0 holds a plain white texture; the sampler reads unit 1.
  Ref<kesh::Image> whiteImage(new kesh::Image(kesh::RGBA8888, 2, 2));
  // 2 * 2 pixels of 4 bytes are 16 bytes, all 255: opaque white.
  std::fill(whiteImage->getPixels(), whiteImage->getPixels() + 16, 255);
  Ref<Texture> white(Texture::createInstance(*whiteImage, 0));
  Ref<Texture> t = texture();
  RenderPass pass;
  pass.setProgram(program.get());
  pass.createTextureLayer().setTexture(white.get());
  TextureLayer& layer = pass.createTextureLayer();
  layer.setTexture(t.get());
  layer.setMagFilter(GL_NEAREST);
  layer.setSamplerName("image");
  pass.apply();
  square(0, 0, 200);
  EXPECT_EQ(pixelAt(150, 150), (Pixel{0, 255, 0}));
  EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 0, 255}));
  EXPECT_TRUE(log.entries().empty()) << log.texts()[0];
  // Again: the colour and the sampler only (the variant is already in use).
  EXPECT_EQ(callsOf([&] { pass.apply(); }), (Calls{{"color", 1}, {"uniform", 1}}));

  layer.setSamplerName("missing");
  pass.apply();
  // Looks for the message among others, since the log was not cleared before this step.
  EXPECT_TRUE(log.contains("Texture layer 1 bound to non-existent GLSL sampler uniform missing"));

  // A one-pixel-high image makes a one-dimensional texture.
  Ref<kesh::Image> row(new kesh::Image(kesh::RGBA8888, 4, 1));
  // Named so that the message can be matched. Nothing is drawn with it, so its pixels do not
  // matter.
  Ref<Texture> line(Texture::createInstance(*row, 0, "line"));
  layer.setTexture(line.get());
  layer.setSamplerName("image");
  log.clear();
  pass.apply();
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "Type mismatch between texture line and GLSL sampler uniform image for texture layer 1"});
  EXPECT_EQ(log.entries()[0].level, kesh::Log::WARNING);

  // A pass without a program goes back to fixed function.
  RenderPass fixed;
  fixed.apply();
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), nullptr);
}

// Lights whose code does not compile while `broken` is set.
class SwitchableLighting : public tovel::GL::LightingSource {
public:
  // May be flipped at any time: it changes the signature reported from then on.
  bool broken = false;
  // Counts requests for code, not for signatures, and so shows how often a build was attempted.
  int requests = 0;
  // The signature tells the program's variants apart: a new one calls for another build, a known
  // one does not.
  std::string getLightingSignature() override { return broken ? "broken" : ""; }
  // Answers for the signature passed in and does not look at the switch, so code and signature
  // always agree.
  std::string getLightingCode(const std::string& signature) override {
    ++requests;
    return signature == "broken" ? "this is not GLSL"
                                 : "vec3 ambient(in vec3 P) { return vec3(0.0); }\n";
  }
};

// The variant for the lights bound fails to build: the first frame logs
// why, no later frame builds or logs again, and the pass draws with fixed
// function in its own colour, not with the program of the pass before.
TEST_F(RenderPassGL, failedVariantLogsOnceAndDrawsWithoutIt) {
  ASSERT_TRUE(Context::hasGLSLPrograms());
  // Owned by the context from here on.
  SwitchableLighting& lighting = *new SwitchableLighting();
  Context::get()->setLightingSource(kesh::Ptr<tovel::GL::LightingSource>(&lighting));
  auto program = [](const char* vertexText, const char* name) {
    kesh::Ref<tovel::GL::VertexShader> vertex(new tovel::GL::VertexShader(vertexText, ""));
    kesh::Ref<tovel::GL::FragmentShader> fragment(
        new tovel::GL::FragmentShader("void main() { gl_FragColor = gl_Color; }\n", ""));
    return Ref<ShaderProgram>(ShaderProgram::createInstance(*vertex, *fragment, name));
  };
  Ref<ShaderProgram> green = program(
      "void main() { gl_FrontColor = vec4(0.0, 1.0, 0.0, 1.0); gl_Position = ftransform(); }\n",
      "green");
  // ambient() is defined only in the code the lighting source hands out, so this program cannot be
  // built with the broken lights.
  Ref<ShaderProgram> lit = program(
      "// tovelLighting\n"
      "void main() { gl_FrontColor = vec4(ambient(vec3(0.0)) + vec3(0.0, 0.0, 1.0), 1.0);\n"
      "  gl_Position = ftransform(); }\n",
      "lit");
  // Both programs are created while the lights still work, so the failure to come concerns one
  // variant and not the program as a whole.
  ASSERT_TRUE(green && lit);
  RenderPass greenPass, litPass;
  greenPass.setProgram(green.get());
  litPass.setProgram(lit.get());
  litPass.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  TextureLayer& layer = litPass.createTextureLayer();
  Ref<Texture> t = texture();
  layer.setTexture(t.get());
  layer.setMagFilter(GL_NEAREST);
  layer.setSamplerName("image");  // the program has no such sampler, and no variant to have it

  lighting.broken = true;
  // Taken now because creating the program may already have asked for code.
  const int requests = lighting.requests;
  for (int frame = 0; frame < 3; ++frame) {
    // The squares come back at the same depth in each frame, so without clearing GL_LESS would
    // reject them from the second frame on.
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    canvas.clearDepthBuffer();
    // Puts a program in use again in each frame. The failing pass then has something to switch
    // away from, and would show green if it did not.
    greenPass.apply();
    square(0, 0, 100);
    Calls calls = callsOf([&] { litPass.apply(); });
    EXPECT_EQ(calls["program"], 1u) << "back to fixed function from the green program";
    EXPECT_EQ(ShaderProgram::getCurrentVariant(), nullptr);
    // Frames 0 and 2 modulate and frame 1 replaces. The change comes after the counted
    // application, so the pass is applied again before drawing.
    layer.setCombineMode(frame % 2 ? GL_REPLACE : GL_MODULATE);
    litPass.apply();
    square(200, 0, 100);
    EXPECT_EQ(pixelAt(50, 50), (Pixel{0, 255, 0})) << frame;
    // The texture's blue and white quadrants, modulated by the pass's red
    // or replacing it.
    EXPECT_EQ(pixelAt(225, 25), frame % 2 ? (Pixel{0, 0, 255}) : (Pixel{0, 0, 0})) << frame;
    EXPECT_EQ(pixelAt(275, 25), frame % 2 ? (Pixel{255, 255, 255}) : (Pixel{255, 0, 0})) << frame;
  }
  // Six applications of the pass in three frames, but a single request for code.
  EXPECT_EQ(lighting.requests, requests + 1) << "built once";
  ASSERT_EQ(log.entries().size(), 1u) << log.texts()[1];
  EXPECT_EQ(log.entries()[0].text.rfind("Failed to compile GLSL shader: ", 0), 0u);
  // The failure is remembered by signature, so it does not stand in the way of variants for other
  // lights.
  EXPECT_TRUE(lit->hasFailed("broken"));

  // Lights it can build for: the program is back.
  lighting.broken = false;
  // The last frame's square is still in the depth buffer at the same depth and would hide the one
  // drawn below.
  canvas.clearDepthBuffer();
  litPass.apply();
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), lit->findVariant(""));
  square(200, 0, 100);
  // The shader adds an ambient light of zero to blue and ignores the texture, so the white
  // quadrant comes out blue too.
  EXPECT_EQ(pixelAt(275, 25), (Pixel{0, 0, 255}));
  Context::get()->setLightingSource(nullptr);
}

TEST_F(RenderPassGL, newContextStartsFromAFullApplicationAndDropsHeldTextures) {
  // Declared outside the block so that the texture outlives both the pass and the context, and its
  // count can be read after each has gone.
  Ref<Texture> t = texture();
  {
    RenderPass pass = busyPass(t.get());
    pass.apply();
    EXPECT_EQ(t->getReferenceCount(), 3) << "the test, the pass and the unit cache";
  }
  // The canvas is ended while its context still exists; only then may the session go.
  canvas.end();
  session.reset();
  EXPECT_EQ(t->getReferenceCount(), 1) << "the cache lets go when the context goes";
  // Let go between the two contexts, since a texture name from the old one has no meaning in the
  // new one.
  t = nullptr;

  // Goes into the fixture's own member, so TearDown() checks and closes the new session as usual.
  session = tovel::Session::create(settings, parts);
  ASSERT_TRUE(session);
  // Repeats what SetUp() did for the old context. The matrices need no reset here, as a new
  // context starts with identity.
  canvas.begin();
  canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
  canvas.clearDepthBuffer();
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 640, 0, 480, 1, -1);
  glMatrixMode(GL_MODELVIEW);

  // The same default-ish pass as before would be all cached; the new
  // context has GL's defaults, so everything is sent again.
  RenderPass pass;
  pass.setCullMode(CullMode::NONE);
  pass.setDefaultColor(ColorRGBA(1, 0, 0, 1));
  Calls calls = callsOf([&] { pass.apply(); });
  EXPECT_GE(calls["line width"], 1u);
  EXPECT_GE(calls["depth function"], 1u);
  // A full application visits each texture unit once, so there are as many switches as units.
  EXPECT_EQ(calls["active texture"], Context::getTextureUnitCount());
  // Flipped, so it is only visible if the new context really has culling off.
  square(0, 0, 50, 0.f, true);
  EXPECT_EQ(pixelAt(25, 25), (Pixel{255, 0, 0}));
}

// Uses no fixture, so no window or context is made for it.
TEST(RenderPassWithoutContext, applyLogsAndSendsNothing) {
  test::LogCapture log;
  RenderPass pass;
  // The counters are static and may still hold calls from earlier tests.
  StateCache::resetCallCounts();
  pass.apply();
  EXPECT_EQ(StateCache::getCallCount(), 0u);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot apply render pass without OpenGL context"});
}

}  // namespace
