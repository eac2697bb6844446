// A shader effect made in the editor from a GLSL file alone, with real
// input (XTest): its "Program" key names the file, its uniforms appear as
// tracks, and keys typed on them colour the preview.
#include "EditorFixture.h"

#include <tovel/GL/Shader.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/List.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/editor/PropertyTrack.h>

#include "TempDir.h"

#include <string>
#include <vector>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::EditorFixture;
using test::editor::kHeight;
using test::editor::kWidth;

namespace {

class EditorEffectTypesGL : public EditorFixture {
protected:
  tovel::editor::PropertyTrack* track(const std::string& property) {
    for (tovel::UI::Widget* t : timeline().getTracks())
      if (auto* p = dynamic_cast<tovel::editor::PropertyTrack*>(t); p && p->getProperty().getName() == property)
        return p;
    return nullptr;
  }
  std::vector<std::string> trackNames() {
    std::vector<std::string> names;
    for (tovel::UI::Widget* t : timeline().getTracks())
      if (auto* p = dynamic_cast<tovel::editor::PropertyTrack*>(t))
        names.push_back(p->getProperty().getName());
    return names;
  }
  // A key made by a short drag on the property's track at `time`.
  void makeKey(const std::string& property, double time) {
    tovel::editor::PropertyTrack* t = track(property);
    ASSERT_TRUE(t) << property;
    const kesh::Rectangle& a = t->getGlobalArea();
    const float x = a.position.x + timeline().getScale() * float(time - timeline().getViewStart());
    const float y = a.position.y + a.size.y / 2;
    drag(kesh::Vector2(x, y), kesh::Vector2(x + 2, y), 1);
  }
  // Clicks into the key entry, clears it and types the value, then Enter.
  void typeValue(const std::string& text) {
    tovel::UI::Entry& entry = *editor().getKeyEntry();
    ASSERT_TRUE(frameUntil([&] { return entry.isEnabled(); }));
    clickOn(entry);
    ASSERT_EQ(tovel::UI::Widget::getActive(), &entry);
    type(XK_End);
    for (std::size_t i = entry.getText().size(); i > 0; i--)
      type(XK_BackSpace);
    typeText(text);
    type(XK_Return);
  }
  // The preview's middle pixel as the X server shows it.
  test::gl::WindowFixture::Pixel previewMiddle() {
    frame();
    const kesh::Vector2 c = centre(*editor().getPreview());
    const std::vector<unsigned long> pixels =
        test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
    const unsigned long p = pixels.at(std::size_t((int(kHeight) - 1 - int(c.y)) * int(kWidth) + int(c.x)));
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }

  test::TempDir dir;
};

}  // namespace

TEST_F(EditorEffectTypesGL, shaderEffectFromAGlslFileWithItsUniformsKeyed) {
  dir.write("glow.frag",
            "uniform vec3 tint;\nuniform float gain;\nvoid main() { gl_FragColor = vec4(tint * gain, 1.0); }\n");
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(kesh::Path(dir.path())));
  ASSERT_TRUE(createEditor(""));
  showInterface();

  tovel::UI::List& types = *editor().getTypeList();
  unsigned shader = 0;
  while (shader < types.getItemCount() && types.getItem(shader)->asString() != "Shader")
    shader++;
  ASSERT_LT(shader, types.getItemCount());
  types.setSelection(shader);
  clickOn(*findButton("Create Effect"));
  Effect* effect = editor().getShow().findEffect("Shader 1");
  ASSERT_TRUE(effect);
  chooseFromContextMenu(onBar(*effect), "Enter");
  ASSERT_EQ(timeline().getParent(), effect);
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Program"}));
  editor().setTime(2.0);
  const auto empty = previewMiddle();

  makeKey("Program", 1.0);
  typeValue("glow");
  ASSERT_EQ(effect->findProperty("Program")->getKeys().size(), 1u);
  EXPECT_EQ(effect->findProperty("Program")->getKeys()[0]->getValueText(), "glow");
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Program", "tint", "gain"}));

  makeKey("tint", 1.0);
  typeValue("1 0 0");
  makeKey("gain", 1.0);
  typeValue("1");
  EXPECT_EQ(effect->findProperty("tint")->getKeys().at(0)->getValueText(), "1 0 0");
  EXPECT_EQ(effect->findProperty("gain")->getKeys().at(0)->getValueText(), "1.000000");

  const auto red = previewMiddle();
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 50);
  EXPECT_LT(red[2], 50);
  screenshot("shader-effect-keyed");

  // Every edit is a step: undoing them one by one goes back to a program
  // named by nothing, and its uniform tracks go with it.
  while (!effect->findProperty("Program")->getKeys().empty() &&
         !effect->findProperty("Program")->getKeys()[0]->getValueText().empty())
    ASSERT_TRUE(editor().undo());
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Program"}));
  EXPECT_EQ(previewMiddle(), empty);
  // And redoing brings them back, keys and all.
  while (editor().getHistory().canRedo())
    ASSERT_TRUE(editor().redo());
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Program", "tint", "gain"}));
  EXPECT_EQ(effect->findProperty("tint")->getKeys().at(0)->getValueText(), "1 0 0");
}

// A new shader effect draws its uniforms' declared defaults before any of
// them is keyed (an initialiser, a "// default" note beside the range);
// a key then rules over the default.
TEST_F(EditorEffectTypesGL, aNewShaderEffectDrawsItsUniformsDefaults) {
  // Initialisers of uniforms need GLSL 1.20.
  dir.write("warm.frag",
            "#version 120\n"
            "uniform vec3 tint = vec3(1.0, 0.5, 0.0);\n"
            "uniform float gain; // range 0 2 default 1\n"
            "void main() { gl_FragColor = vec4(tint * gain, 1.0); }\n");
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(kesh::Path(dir.path())));
  ASSERT_TRUE(createEditor(""));
  showInterface();
  tovel::UI::List& types = *editor().getTypeList();
  for (unsigned i = 0; i < types.getItemCount(); i++)
    if (types.getItem(i)->asString() == "Shader")
      types.setSelection(i);
  clickOn(*findButton("Create Effect"));
  Effect* effect = editor().getShow().findEffect("Shader 1");
  ASSERT_TRUE(effect);
  chooseFromContextMenu(onBar(*effect), "Enter");
  editor().setTime(2.0);
  makeKey("Program", 1.0);
  typeValue("warm");
  EXPECT_EQ(trackNames(), (std::vector<std::string>{"Program", "tint", "gain"}));

  const auto warm = previewMiddle();
  EXPECT_GT(warm[0], 240);
  EXPECT_NEAR(warm[1], 128, 3);
  EXPECT_LT(warm[2], 10);
  screenshot("shader-effect-defaults");

  makeKey("gain", 1.0);
  typeValue("0.5");
  const auto keyed = previewMiddle();
  EXPECT_NEAR(keyed[0], 128, 3);
  EXPECT_NEAR(keyed[1], 64, 3);
}
