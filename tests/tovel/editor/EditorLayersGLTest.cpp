// Layers, feedback and the pointer in the editor, with real input (XTest):
// the preview shows what a render of the same frame shows, and programs
// that follow the pointer see it over the preview.
#include "EditorFixture.h"

#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/InsetCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/UI/Canvas.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>

#include "TempDir.h"

#include <GL/glew.h>

#include <string>
#include <vector>

using namespace tovel::show;
using test::editor::EditorFixture;
using test::editor::kHeight;
using test::editor::kWidth;

namespace {

class EditorLayersGL : public EditorFixture {
protected:
  // The window's pixels as the X server shows them.
  void grab() { pixels = test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight)); }
  // A grabbed pixel, y counted upwards as OpenGL does: red, green, blue.
  std::array<int, 3> windowPixel(int x, int y) const {
    const unsigned long p = pixels.at(std::size_t((int(kHeight) - 1 - y) * int(kWidth) + x));
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }

  std::vector<unsigned long> pixels;

  test::TempDir dir;
};

}  // namespace

TEST_F(EditorLayersGL, thePreviewShowsLayersAsARenderDoesAndFollowsThePointer) {
  dir.write("rings.frag",
            "uniform vec2 resolution;\n"
            "uniform float time;\n"
            "void main() {\n"
            "  float d = length(gl_FragCoord.xy - resolution * 0.5) / resolution.y;\n"
            "  gl_FragColor = vec4(0.5 + 0.5 * sin(d * 40.0 - time), d, 0.3, 1.0);\n"
            "}\n");
  dir.write("blur.frag",
            "uniform sampler2D iChannel0;\n"
            "uniform vec2 resolution;\n"
            "void main() {\n"
            "  vec2 uv = gl_FragCoord.xy / resolution;\n"
            "  gl_FragColor = 0.5 * (texture2D(iChannel0, uv - vec2(2.0, 0.0) / resolution) +\n"
            "                        texture2D(iChannel0, uv + vec2(2.0, 0.0) / resolution));\n"
            "}\n");
  dir.write("pointer.frag",
            "uniform vec2 mouse;\n"
            "void main() { gl_FragColor = vec4(mouse, 0.0, 1.0); }\n");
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
 <effect name="pointer" type="Shader" start="5" duration="5">
  <property name="Program"><key moment="0" value="pointer"/></property>
 </effect>
</show>
)");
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
  ASSERT_GT(width, 16u);
  ASSERT_GT(height, 16u);

  // The same frame drawn offscreen at the preview's size.
  kesh::Ptr<tovel::GL::FramebufferCanvas> offscreen = tovel::GL::FramebufferCanvas::create(width, height);
  ASSERT_TRUE(offscreen);
  Player& player = editor().getPlayer();
  player.setTime(1.5);
  player.advance();
  offscreen->begin();
  player.render();
  offscreen->end();
  std::vector<std::uint8_t> own;
  offscreen->readPixels(own);
  frame();
  grab();
  int differing = 0;
  for (unsigned y = 0; y < height; y += 3)
    for (unsigned x = 0; x < width; x += 3) {
      const std::array<int, 3> shown = windowPixel(left + int(x), bottom + int(y));
      const std::uint8_t* p = own.data() + (std::size_t(height - 1 - y) * width + x) * 4;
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
  frame();
  grab();
  const std::array<int, 3> followed = windowPixel(left + int(width / 2), bottom + int(height / 2));
  EXPECT_NEAR(followed[0], 64, 6);
  EXPECT_NEAR(followed[1], 191, 6);
  button(true);
  EXPECT_TRUE(editor().getShow().getPointer().down);
  EXPECT_NEAR(editor().getShow().getPointer().pressX, 0.25f, 0.02f);
  button(false);
  EXPECT_FALSE(editor().getShow().getPointer().down);
}
