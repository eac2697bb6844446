// Properties an effect lists only once they hold keys (an optional Blend,
// Opacity) get their first key from the context menus, with real input:
// the preview changes, an undo takes the key and its track away again,
// and the saved show holds the key, or is as before without it.
#include "EditorFolderFixture.h"

#include <tovel/GL/Shader.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/List.h>
#include <tovel/UI/Menu.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/TrackPanel.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace tovel::show;
using test::editor::EditorFolderFixture;
using test::editor::kHeight;
using test::editor::kWidth;

namespace {

// Blue beneath a picture whose top half is opaque red and whose bottom
// half is green with no alpha at all, a Text and a Scene.
const char* kShow = R"(<show title="Blends">
 <effect name="blue" type="Clear screen" duration="10">
  <property name="Color"><key moment="0" value="0 0 1"/></property>
 </effect>
 <effect name="picture" type="Image" duration="10">
  <property name="Image"><key moment="0" value="halves"/></property>
  <property name="Alpha"><key moment="0" value="1"/></property>
 </effect>
 <effect name="words" type="Text" start="10" duration="5"/>
 <effect name="model" type="Scene" start="10" duration="5"/>
 <effect name="post" type="Shader" start="10" duration="5">
  <property name="Program"><key moment="0" value="copy"/></property>
 </effect>
</show>)";

class EditorAddProperty : public EditorFolderFixture {
protected:
  void SetUp() override {
    EditorFolderFixture::SetUp();
    kesh::Image image(kesh::RGBA8888, 2, 2);
    const unsigned char texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0};
    std::memcpy(image.getPixels(), texels, sizeof texels);
    kesh::ImageCodecPNG png;
    kesh::MemoryStream encoded;
    ASSERT_TRUE(png.write(encoded, image));
    encoded.setPosition(0);
    std::string bytes(encoded.getSize(), '\0');
    ASSERT_EQ(encoded.read(bytes.data(), bytes.size()), bytes.size());
    dir.write("halves.png", bytes);
    dir.write("copy.frag",
              "uniform sampler2D iChannel0;\n"
              "void main() { gl_FragColor = texture2D(iChannel0, gl_TexCoord[0].xy); }\n");
    ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(kesh::Path(dir.path())));
    dir.write("blends.show", kShow);
    ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path("blends.show")))));
    showInterface();
  }

  // Whether the preview comes to show that colour at a fraction of its
  // width and height (from the bottom), frame after frame; `last` is what
  // it showed last.
  bool previewShows(float fx, float fy, const std::array<int, 3>& color) {
    return frameUntil([&] { return (last = previewPixel(fx, fy)) == color; });
  }
  // The preview's pixel as the window shows it now: red, green, blue.
  std::array<int, 3> previewPixel(float fx, float fy) {
    const tovel::GL::PixelBox box = editor().getPreview()->getCanvas().getWindowBox();
    const std::vector<unsigned long> pixels =
        test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
    const int x = box.x + int(fx * float(box.width)), y = box.y + int(fy * float(box.height));
    const unsigned long p = pixels.at(std::size_t((int(kHeight) - 1 - y) * int(kWidth) + x));
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }

  tovel::editor::PropertyTrack* trackNamed(const std::string& name) {
    for (tovel::UI::Widget* track : timeline().getTracks())
      if (auto* keys = dynamic_cast<tovel::editor::PropertyTrack*>(track); keys && keys->getProperty().getName() == name)
        return keys;
    return nullptr;
  }
  // The texts of the menu a right click on `at` opens; a click on the
  // preview closes it again, choosing nothing.
  std::vector<std::string> menuTexts(const kesh::Vector2& at) {
    moveTo(at);
    button(true, 3);
    button(false, 3);
    std::vector<std::string> texts;
    if (tovel::UI::Menu* menu = activeMenu())
      for (unsigned i = 0; i < menu->getItemCount(); i++)
        texts.push_back(menu->getItem(i)->asString());
    clickOn(*editor().getPreview());
    EXPECT_FALSE(activeMenu() && activeMenu()->isVisible());
    return texts;
  }
  std::array<int, 3> last{};

  static bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

}  // namespace

TEST_F(EditorAddProperty, aFirstBlendKeyFromTheMenuShowsThroughAndUndoes) {
  Effect& picture = *editor().getShow().findEffect("picture");
  control(XK_s);
  const std::string before = test::readFile("blends.show");
  // Without a blend the transparent half is drawn as its colour.
  EXPECT_TRUE(previewShows(0.5f, 0.25f, {0, 255, 0})) << last[0] << ' ' << last[1] << ' ' << last[2];
  EXPECT_TRUE(previewShows(0.5f, 0.75f, {255, 0, 0})) << last[0] << ' ' << last[1] << ' ' << last[2];

  chooseFromContextMenu(onBar(picture), "Add Blend");
  ASSERT_EQ(timeline().getParent(), &picture);
  Property& blend = *picture.findProperty("Blend");
  ASSERT_EQ(blend.getKeyCount(), 1u);
  EXPECT_EQ(blend.getKeyValueText(0), "normal");
  ASSERT_TRUE(trackNamed("Blend"));
  EXPECT_EQ(timeline().getSelectedKeys(), std::vector<PropertyKey*>{blend.getKeys()[0]});
  EXPECT_FALSE(trackNamed("Opacity"));
  EXPECT_TRUE(previewShows(0.5f, 0.25f, {0, 0, 255})) << last[0] << ' ' << last[1] << ' ' << last[2];
  EXPECT_TRUE(previewShows(0.5f, 0.75f, {255, 0, 0})) << last[0] << ' ' << last[1] << ' ' << last[2];
  screenshot("add-blend");

  // The list below the key entry offers the modes; a click picks one.
  tovel::UI::List& list = *editor().getInputList();
  ASSERT_TRUE(frameUntil([&] { return list.isEnabled(); }));
  std::vector<std::string> modes;
  for (unsigned i = 0; i < list.getItemCount(); i++)
    modes.push_back(list.getItem(i)->asString());
  EXPECT_EQ(modes, (std::vector<std::string>{"normal", "add", "multiply", "screen"}));
  const kesh::Rectangle& l = list.getGlobalArea();
  const float h = list.getItem(0)->getHeight();
  clickAt(l.position.x + l.size.x / 3, l.position.y + l.size.y - 1.5f * h);
  EXPECT_EQ(blend.getKeyValueText(0), "add");
  EXPECT_TRUE(previewShows(0.5f, 0.75f, {255, 0, 255})) << last[0] << ' ' << last[1] << ' ' << last[2];
  EXPECT_TRUE(previewShows(0.5f, 0.25f, {0, 0, 255})) << last[0] << ' ' << last[1] << ' ' << last[2];

  // Inside the picture, the level menu offers what is still unlisted.
  const kesh::Rectangle& panel = timeline().getPanel().getGlobalArea();
  const kesh::Vector2 empty(panel.position.x + panel.size.x / 2, panel.position.y + 4);
  const std::vector<std::string> level = menuTexts(empty);
  EXPECT_TRUE(has(level, "Add Opacity"));
  EXPECT_FALSE(has(level, "Add Blend"));
  chooseFromContextMenu(empty, "Add Opacity");
  ASSERT_EQ(picture.findProperty("Opacity")->getKeyCount(), 1u);
  EXPECT_TRUE(trackNamed("Opacity"));

  control(XK_s);
  const std::string saved = test::readFile("blends.show");
  EXPECT_NE(saved.find(R"(<property name="Blend" >)"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"(value="add")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"(<property name="Opacity" >)"), std::string::npos) << saved;

  // Each undo takes one step back: the key, the mode, the other key, with
  // their tracks; the show then saves as it did.
  clickOn(*editor().getPreview());
  control(XK_z);
  EXPECT_EQ(picture.findProperty("Opacity")->getKeyCount(), 0u);
  EXPECT_FALSE(trackNamed("Opacity"));
  control(XK_z);
  ASSERT_EQ(blend.getKeyCount(), 1u);
  EXPECT_EQ(blend.getKeyValueText(0), "normal");
  control(XK_z);
  EXPECT_EQ(blend.getKeyCount(), 0u);
  EXPECT_FALSE(trackNamed("Blend"));
  EXPECT_TRUE(previewShows(0.5f, 0.25f, {0, 255, 0})) << last[0] << ' ' << last[1] << ' ' << last[2];
  control(XK_s);
  EXPECT_EQ(test::readFile("blends.show"), before);
}

// Every effect that draws offers both while it has neither, a shader the
// settings of what its program reads, and an effect that lists all its
// properties offers none; the new track is scrolled into view.
TEST_F(EditorAddProperty, drawingEffectsOfferBlendAndOpacityUntilKeyed) {
  for (const char* name : {"picture", "words", "model"}) {
    SCOPED_TRACE(name);
    Effect& effect = *editor().getShow().findEffect(name);
    timeline().setViewStart(effect.getStart());
    ASSERT_TRUE(trackOf(effect));
    timeline().getPanel().showTrack(*trackOf(effect));
    frame();
    const std::vector<std::string> texts = menuTexts(onBar(effect));
    EXPECT_TRUE(has(texts, "Add Blend"));
    EXPECT_TRUE(has(texts, "Add Opacity"));
    EXPECT_EQ(texts.back(), "Delete");
  }
  // A shader offers the settings of the input its program reads, not the
  // inputs it does not read nor their settings.
  Effect& shader = *editor().getShow().findEffect("post");
  ASSERT_TRUE(trackOf(shader));
  timeline().getPanel().showTrack(*trackOf(shader));
  frame();
  const std::vector<std::string> post = menuTexts(onBar(shader));
  for (const char* text : {"Add Blend", "Add Opacity", "Add Common", "Add iChannel0 filter", "Add iChannel0 wrap"})
    EXPECT_TRUE(has(post, text)) << text;
  for (const char* text : {"Add iChannel0", "Add iChannel1", "Add iChannel1 filter", "Add iChannel3 wrap"})
    EXPECT_FALSE(has(post, text)) << text;
  const std::vector<std::string> clear = menuTexts(onBar(*editor().getShow().findEffect("blue")));
  EXPECT_EQ(std::count_if(clear.begin(), clear.end(), [](const std::string& t) { return t.rfind("Add ", 0) == 0; }),
            0);

  // A Text's Blend comes after its eight tracks: the panel scrolls to it.
  Effect& words = *editor().getShow().findEffect("words");
  timeline().setViewStart(words.getStart());
  frame();
  chooseFromContextMenu(onBar(words), "Add Blend");
  ASSERT_EQ(timeline().getParent(), &words);
  tovel::editor::PropertyTrack* blend = trackNamed("Blend");
  ASSERT_TRUE(blend);
  EXPECT_EQ(timeline().getKeyTrack(), blend);
  EXPECT_EQ(timeline().getTracks().back(), blend);
  frame();
  const kesh::Rectangle& panel = timeline().getPanel().getGlobalArea();
  const kesh::Rectangle& row = blend->getGlobalArea();
  EXPECT_GE(row.position.y, panel.position.y);
  EXPECT_LE(row.position.y + row.size.y, panel.position.y + panel.size.y);
  EXPECT_EQ(words.findProperty("Blend")->getKeyValueText(0), "normal");
}
