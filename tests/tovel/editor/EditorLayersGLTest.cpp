// Layers, feedback and the pointer in the editor, with real input (XTest):
// the preview shows what a render of the same frame shows, blended text
// included, and programs
// that follow the pointer see it over the preview.
#include "EditorFixture.h"

#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/InsetCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/List.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/show/Property.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>

#include "TempDir.h"

#include <GL/glew.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tovel::show;
using test::editor::EditorFixture;
using test::editor::kHeight;
using test::editor::kWidth;

namespace {

// Both tests write shaders and a show into a directory of their own, open that show and drive the
// editor with real input. Pixel checks go in a fixed order: frame() draws, grab() copies the
// window into `pixels`, and windowPixel() reads that copy.
class EditorLayersGL : public EditorFixture {
protected:
  // The window's pixels as the X server shows them.
  void grab() { pixels = test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight)); }
  // A grabbed pixel, y counted upwards as OpenGL does: red, green, blue.
  std::array<int, 3> windowPixel(int x, int y) const {
    // The grabbed rows run from the top of the window down, so y = 0 reads row kHeight - 1. at()
    // throws when the index leaves the buffer, but an x past the width lands silently in the next
    // row.
    const unsigned long p = pixels.at(std::size_t((int(kHeight) - 1 - y) * int(kWidth) + x));
    // Red sits in the highest of the three bytes: 0x40BF00 comes out as 64, 191, 0.
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }

  // Empty until the first grab(), and it goes stale as soon as the window is drawn again.
  std::vector<unsigned long> pixels;

  test::TempDir dir;
};

}  // namespace

TEST_F(EditorLayersGL, thePreviewShowsLayersAsARenderDoesAndFollowsThePointer) {
  // The rings depend on both time and resolution, so two pictures agree only when drawn for the
  // same moment at the same size.
  dir.write("rings.frag",
            "uniform vec2 resolution;\n"
            "uniform float time;\n"
            "void main() {\n"
            "  float d = length(gl_FragCoord.xy - resolution * 0.5) / resolution.y;\n"
            "  gl_FragColor = vec4(0.5 + 0.5 * sin(d * 40.0 - time), d, 0.3, 1.0);\n"
            "}\n");
  // Averages two samples, two pixels left and right of each point. The offset is in pixels of the
  // target, which is another reason for the offscreen canvas to have the preview's exact size.
  dir.write("blur.frag",
            "uniform sampler2D iChannel0;\n"
            "uniform vec2 resolution;\n"
            "void main() {\n"
            "  vec2 uv = gl_FragCoord.xy / resolution;\n"
            "  gl_FragColor = 0.5 * (texture2D(iChannel0, uv - vec2(2.0, 0.0) / resolution) +\n"
            "                        texture2D(iChannel0, uv + vec2(2.0, 0.0) / resolution));\n"
            "}\n");
  // Writes the pointer's position as red and green, so one pixel tells where the program believes
  // the pointer is.
  dir.write("pointer.frag",
            "uniform vec2 mouse;\n"
            "void main() { gl_FragColor = vec4(mouse, 0.0, 1.0); }\n");
  // "blur" takes its input from the layer "small" by name. "title" ends at 5 s, just where
  // "pointer" starts, so 1.5 s tests layers and blended text, while 6 s tests the pointer's
  // program.
  dir.write("layers.show", R"(<show title="Layers">
 <effect name="small" type="Layer" start="0" duration="10">
  <property name="Size"><key moment="0" value="0.5"/></property>
  <property name="Blend"><key moment="0" value="none"/></property>
  <effect name="rings" type="Shader" start="0" duration="10">
   <property name="Program"><key moment="0" value="rings"/></property>
  </effect>
 </effect>
 <effect name="blur" type="Shader" start="0" duration="10">
  <property name="Program"><key moment="0" value="blur"/></property>
  <property name="iChannel0"><key moment="0" value="small"/></property>
 </effect>
 <effect name="title" type="Text" start="0" duration="5">
  <property name="Text"><key moment="0" value="Glow"/></property>
  <property name="Size"><key moment="0" value="0.4"/></property>
  <property name="Position"><key moment="0" value="0.1 0.4"/></property>
  <property name="Blend"><key moment="0" value="screen"/></property>
  <property name="Opacity"><key moment="0" value="0.7"/></property>
 </effect>
 <effect name="pointer" type="Shader" start="5" duration="5">
  <property name="Program"><key moment="0" value="pointer"/></property>
 </effect>
</show>
)");
  // Both search paths must be in place before createEditor(), since the show and its programs are
  // named without a directory.
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(kesh::Path(dir.path())));
  kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
  ASSERT_TRUE(createEditor("layers"));
  showInterface();
  editor().setTime(1.5);
  frame();
  frame();
  tovel::UI::Canvas& preview = *editor().getPreview();
  const kesh::Rectangle& area = preview.getGlobalArea();
  // The window's pixels the preview's canvas covers.
  const tovel::GL::PixelBox box = preview.getCanvas().getWindowBox();
  const int left = box.x, bottom = box.y;
  const unsigned width = unsigned(box.width), height = unsigned(box.height);
  // With an empty or tiny preview the comparison below would pass having compared next to nothing.
  ASSERT_GT(width, 16u);
  ASSERT_GT(height, 16u);

  // The same frame drawn offscreen at the preview's size.
  kesh::Ptr<tovel::GL::FramebufferCanvas> offscreen = tovel::GL::FramebufferCanvas::create(width, height);
  ASSERT_TRUE(offscreen);
  // This is the editor's own player, so both pictures come from the same show and effects. The
  // time is set and advanced before rendering, and begin() and end() enclose what goes offscreen.
  Player& player = editor().getPlayer();
  player.setTime(1.5);
  player.advance();
  offscreen->begin();
  player.render();
  offscreen->end();
  std::vector<std::uint8_t> own;
  offscreen->readPixels(own);
  // Draw the window anew after the offscreen pass, then copy it; the grab must follow the frame it
  // is meant to show.
  frame();
  grab();
  int differing = 0;
  // A third of the columns and rows is enough: a 300 by 200 preview gives 100 x 67 = 6,700
  // samples.
  for (unsigned y = 0; y < height; y += 3)
    for (unsigned x = 0; x < width; x += 3) {
      const std::array<int, 3> shown = windowPixel(left + int(x), bottom + int(y));
      // Four bytes a pixel, top row first, hence the flipped y: at height 200, y = 0 reads row
      // 199. The fourth byte is not compared.
      const std::uint8_t* p = own.data() + (std::size_t(height - 1 - y) * width + x) * 4;
      // One level of difference is allowed for rounding. Channels are counted, so a pixel can add
      // up to three.
      for (int c = 0; c < 3; c++)
        differing += std::abs(shown[std::size_t(c)] - int(p[c])) > 1;
    }
  EXPECT_EQ(differing, 0);
  screenshot("layers-preview");

  // Over the preview, the pointer is the program's `mouse`.
  editor().setTime(6.0);
  moveTo(area.position.x + area.size.x * 0.25f, area.position.y + area.size.y * 0.75f);
  frame();
  const Show::Pointer& pointer = editor().getShow().getPointer();
  EXPECT_NEAR(pointer.x, 0.25f, 0.02f);
  EXPECT_NEAR(pointer.y, 0.75f, 0.02f);
  EXPECT_FALSE(pointer.down);
  // The show's pointer has just been checked, so this frame is drawn with those values.
  frame();
  grab();
  // The program fills its area with one colour, so the centre serves as well as the point under
  // the pointer. A quarter of 255 is about 64 and three quarters about 191; the tolerance of 6
  // matches the 0.02 allowed above.
  const std::array<int, 3> followed = windowPixel(left + int(width / 2), bottom + int(height / 2));
  EXPECT_NEAR(followed[0], 64, 6);
  EXPECT_NEAR(followed[1], 191, 6);
  // The pointer has not moved since, so the press is recorded at the same quarter of the width.
  button(true);
  EXPECT_TRUE(editor().getShow().getPointer().down);
  EXPECT_NEAR(editor().getShow().getPointer().pressX, 0.25f, 0.02f);
  button(false);
  EXPECT_FALSE(editor().getShow().getPointer().down);
}

// A key of a shader's input is chosen from what it may name (the canvas,
// its previous frame, every layer at any depth, the pictures beside the
// show and in the data folder): a click on the layer's name in the list
// below the key entry.
TEST_F(EditorLayersGL, anInputKeyIsChosenFromTheLayersAndImages) {
  // Declaring iChannel0 is what gives the effect an input property; the show below sets no key for
  // it.
  dir.write("blur.frag",
            "uniform sampler2D iChannel0;\n"
            "uniform vec2 resolution;\n"
            "void main() { gl_FragColor = texture2D(iChannel0, gl_FragCoord.xy / resolution); }\n");
  // A copy under another name, so that the picture beside the show and the one in the data folder
  // can be told apart in the list.
  dir.write("beside.png", test::readFile("data/grid.png"));
  // "glow" is a layer at the top level and "deep" one inside a group, which covers layers at
  // different depths.
  dir.write("inputs.show", R"(<show title="Inputs">
 <effect name="glow" type="Layer" start="0" duration="10"/>
 <effect name="group" type="Null effect" start="0" duration="10">
  <effect name="deep" type="Layer" start="0" duration="10"/>
 </effect>
 <effect name="post" type="Shader" start="0" duration="10">
  <property name="Program"><key moment="0" value="blur"/></property>
 </effect>
</show>
)");
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(kesh::Path(dir.path())));
  kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
  ASSERT_TRUE(createEditor("inputs"));
  showInterface();
  Effect* post = editor().getShow().findEffect("post");
  ASSERT_TRUE(post);
  // Entering "post" makes it the timeline's parent, so that its properties have tracks to drag on.
  chooseFromContextMenu(onBar(*post), "Enter");
  ASSERT_EQ(timeline().getParent(), post);
  tovel::UI::List& list = *editor().getInputList();
  frame();
  EXPECT_FALSE(list.isEnabled());

  // A short drag on the input's track makes a key there, selected.
  tovel::editor::PropertyTrack* input = nullptr;
  // The timeline's tracks are plain widgets here, and the cast passes over those that are not
  // property tracks.
  for (tovel::UI::Widget* t : timeline().getTracks())
    if (auto* p = dynamic_cast<tovel::editor::PropertyTrack*>(t); p && p->getProperty().getName() == "iChannel0")
      input = p;
  ASSERT_TRUE(input) << "the program names iChannel0: its track is listed";
  const kesh::Rectangle& a = input->getGlobalArea();
  // Level time to window x: the track's left edge plus scale times the time since the view's
  // start. At 50 pixels a second and a view from 0, 1 s lies 50 pixels in.
  const float x = a.position.x + timeline().getScale() * float(1.0 - timeline().getViewStart());
  drag(kesh::Vector2(x, a.position.y + a.size.y / 2), kesh::Vector2(x + 2, a.position.y + a.size.y / 2), 1);
  ASSERT_TRUE(frameUntil([&] { return list.isEnabled(); }));
  // Stops the test before the three fixed items are read by index.
  ASSERT_GE(list.getItemCount(), 3u);
  EXPECT_EQ(list.getItem(0)->asString(), "canvas");
  EXPECT_EQ(list.getItem(1)->asString(), "previous");
  EXPECT_EQ(list.getItem(2)->asString(), "glow");
  std::vector<std::string> choices;
  for (unsigned i = 0; i < list.getItemCount(); i++)
    choices.push_back(list.getItem(i)->asString());
  // Their place in the list is left open; only their presence matters.
  for (const char* name : {"deep", "beside", "grid"})
    EXPECT_NE(std::find(choices.begin(), choices.end(), name), choices.end()) << name;
  // Choosing nothing yet changed the key's value.
  EXPECT_EQ(post->findProperty("iChannel0")->getKeys()[0]->getValueText(), "");

  // Items stack from the list's top edge down.
  const kesh::Rectangle& l = list.getGlobalArea();
  const float h = list.getItem(0)->getHeight();
  screenshot("input-choices");
  // The third item spans 2h to 3h below the top edge, so 2.5h hits the middle of "glow".
  clickAt(l.position.x + l.size.x / 3, l.position.y + l.size.y - 2.5f * h);
  const Property& property = *post->findProperty("iChannel0");
  // Still one key: the choice changed the selected key and added none.
  ASSERT_EQ(property.getKeyCount(), 1u);
  EXPECT_EQ(property.getKeys()[0]->getValueText(), "glow");
  EXPECT_EQ(editor().getKeyEntry()->getText(), "glow");
}
