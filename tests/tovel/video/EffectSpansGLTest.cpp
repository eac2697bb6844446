// What a render shows of effects' spans, in its pixels: an effect is drawn
// from its start up to but not at its end, so a cut shows the new effect
// alone and a duration of N frames is drawn in N frames.
#include <tovel/GL/Renderer.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/video/ShowRenderer.h>

#include "CurrentRegistry.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/FileStream.h>
#include <kesh/ImageCodecPNG.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace tovel::show;

namespace {

class EffectSpansGL : public test::gl::WindowFixture {
protected:
  EffectSpansGL() : WindowFixture(32, 24, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<ShowCodec>();
    registry.make<kesh::ImageCodecPNG>();
    types.addBuiltIn();
  }
  void TearDown() override {
    WindowFixture::TearDown();
  }

  // Renders the show into a folder at `fps` and names each frame's middle
  // pixel by a letter: R, G, B, or ? for anything else.
  std::string renderColours(const std::string& show, unsigned fps) {
    Player player(Show::read(kesh::Path(dir.write("spans.show", show))));
    tovel::video::RenderSettings settings;
    settings.output = dir.file("frames");
    settings.width = 32;
    settings.height = 24;
    settings.fps = fps;
    std::string error;
    kesh::Ptr<tovel::video::ShowRenderer> renderer = tovel::video::ShowRenderer::open(player, settings, error);
    EXPECT_TRUE(renderer) << error;
    if (!renderer)
      return error;
    while (renderer->renderFrame()) {
    }
    EXPECT_TRUE(renderer->finish()) << renderer->getError();
    std::string colours;
    kesh::ImageCodecPNG png;
    for (std::size_t k = 0; k < renderer->getFramesDone(); k++) {
      char name[48];
      std::snprintf(name, sizeof(name), "frames/frame_%06zu.png", k);
      kesh::Ptr<kesh::FileStream> file(kesh::FileStream::open(kesh::Path(dir.file(name)), kesh::Stream::Read));
      kesh::Ptr<kesh::Image> image(file ? png.read(*file, "") : nullptr);
      if (!image) {
        ADD_FAILURE() << name;
        return colours;
      }
      const unsigned char* p = image->getPixels() + (12 * 32 + 16) * 3;
      const int r = p[0], g = p[1], b = p[2];
      colours += r == 255 && g == 0 && b == 0 ? 'R' : r == 0 && g == 255 && b == 0 ? 'G'
                                                  : r == 0 && g == 0 && b == 255 ? 'B' : '?';
    }
    return colours;
  }

  // First: whatever holds effects goes before their types.
  tovel::show::EffectTypes types;
  test::TempDir dir;
  test::CurrentRegistry registry;
};

std::string clear(const char* name, const char* start, const char* duration, const char* colour) {
  return std::string(" <effect name=\"") + name + "\" type=\"Clear screen\" start=\"" + start + "\" duration=\"" +
         duration + "\"><property name=\"Color\"><key moment=\"0\" value=\"" + colour + "\"/></property></effect>\n";
}

}  // namespace

// 2 s at 8 fps, frame k at k/8 s: red from 0 to 1 s with green over it for
// 3 frames from 0.25 s, then blue from the cut at 1 s. Blue comes first
// among the siblings, so that red, were it still active at the cut, would
// draw over it.
TEST_F(EffectSpansGL, aCutShowsTheNewEffectAloneAndNFramesLastNFrames) {
  const std::string show = "<show title=\"Spans\">\n" + clear("Blue", "1", "1", "0 0 1") +
                           clear("Red", "0", "1", "1 0 0") + clear("Green", "0.25", "0.375", "0 1 0") + "</show>\n";
  EXPECT_EQ(renderColours(show, 8), "RRGGGRRRBBBBBBBB");
}
