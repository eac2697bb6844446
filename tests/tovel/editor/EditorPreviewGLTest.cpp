// The editor's preview shows what a render of the same frame at the
// preview's size shows, pixel for pixel, for a program that reads
// gl_FragCoord: the real editor window, shown with Tab, beside a render
// through the show renderer.
#include "EditorFixture.h"
#include "TempDir.h"

#include <tovel/GL/Shader.h>
#include <tovel/UI/Canvas.h>
#include <tovel/video/ShowRenderer.h>

#include <kesh/FileStream.h>
#include <kesh/ImageCodecPNG.h>

#include <cstdlib>

using test::editor::EditorFixture;
using test::editor::kHeight;
using test::editor::kWidth;
using tovel::editor::Editor;

namespace {

class EditorPreviewGL : public EditorFixture {
protected:
  test::TempDir dir;
};

}  // namespace

TEST_F(EditorPreviewGL, previewEqualsARenderOfTheSameFrameAtItsSize) {
  // Colour from the pixel's place in the canvas: an offset or a wrong
  // size shows in every pixel; the blue stripes show a shift of one.
  dir.write("coords.frag",
            "uniform vec2 resolution;\nuniform float time;\n"
            "void main() {\n"
            "  vec2 uv = gl_FragCoord.xy / resolution;\n"
            "  gl_FragColor = vec4(uv, fract((gl_FragCoord.x + gl_FragCoord.y) / 7.0 + time), 1.0);\n"
            "}\n");
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath(kesh::Path(dir.path())));
  const std::string path = dir.write(
      "coords.show", "<show title=\"Coords\">\n <effect name=\"s\" type=\"Shader\" duration=\"2\"><property "
                     "name=\"Program\"><key moment=\"0\" value=\"coords\"/></property></effect>\n</show>\n");
  kesh::Ptr<tovel::show::Show> show = tovel::show::Show::read(kesh::Path(path));
  ASSERT_TRUE(show);
  ASSERT_TRUE(createEditor(std::move(show)));
  ASSERT_NO_FATAL_FAILURE(showInterface());
  editor().setTime(0.5);
  frame();

  // The preview's pixels in the window, as the X server holds them.
  const kesh::Rectangle& a = editor().getPreview()->getGlobalArea();
  const int x0 = int(a.position.x), y0 = int(a.position.y);
  const tovel::GL::PixelBox box{x0, y0, int(a.position.x + a.size.x) - x0, int(a.position.y + a.size.y) - y0};
  ASSERT_EQ(box, editor().getPreview()->getCanvas().getWindowBox());
  ASSERT_GT(box.width, 100);
  ASSERT_GT(box.height, 100);
  ASSERT_GT(box.x + box.y, 0) << "the preview should not sit in the window's corner";
  const std::vector<unsigned long> window =
      test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
  screenshot("preview-coords");

  tovel::video::RenderSettings settings;
  settings.output = dir.file("frames");
  settings.width = unsigned(box.width);
  settings.height = unsigned(box.height);
  settings.from = 0.5;
  settings.to = 0.5 + 1.0 / settings.fps;
  std::string error;
  kesh::Ptr<tovel::video::ShowRenderer> renderer = tovel::video::ShowRenderer::open(editor().getPlayer(), settings, error);
  ASSERT_TRUE(renderer) << error;
  ASSERT_TRUE(renderer->renderFrame()) << renderer->getError();
  ASSERT_TRUE(renderer->finish());
  kesh::Ptr<kesh::FileStream> file(
      kesh::FileStream::open(kesh::Path(dir.file("frames/frame_000000.png")), kesh::Stream::Read));
  ASSERT_TRUE(file);
  kesh::ImageCodecPNG png;
  kesh::Ptr<kesh::Image> rendered(png.read(*file, ""));
  ASSERT_TRUE(rendered);
  ASSERT_EQ(rendered->getFormat(), kesh::RGB888);

  // Both top row first; the preview's top row is the window's row
  // kHeight - (box.y + box.height).
  const int top = int(kHeight) - box.y - box.height;
  int offByMore = 0, worst = 0;
  for (int y = 0; y < box.height; y++) {
    for (int x = 0; x < box.width; x++) {
      const unsigned long p = window.at(std::size_t((top + y) * int(kWidth) + box.x + x));
      const int shown[3] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      const unsigned char* r = rendered->getPixels() + (std::size_t(y) * std::size_t(box.width) + std::size_t(x)) * 3;
      for (int i = 0; i < 3; i++) {
        const int d = std::abs(shown[i] - int(r[i]));
        worst = std::max(worst, d);
        offByMore += d > 1;
      }
    }
  }
  EXPECT_EQ(offByMore, 0) << "worst difference " << worst;
}
