// The values an effect sees of the music at frame k are the same in a
// render, in play through the frames and after a seek to that frame: a
// shader writes them into its pixels and the three ways of drawing are
// compared byte for byte.
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/video/ShowRenderer.h>

#include "CurrentRegistry.h"
#include "TempDir.h"
#include "WaveFile.h"
#include "WindowFixture.h"

#include <kesh/FileStream.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace tovel::show;
using tovel::video::RenderSettings;
using tovel::video::ShowRenderer;

namespace {

constexpr unsigned kWidth = 16, kHeight = 4, kFps = 60, kFrames = 90;

// Bass, mid and treble on the left, level, the beat envelope and the
// spectrum's bin 20 on the right.
const char* const kListen =
    "uniform float bass;\n"
    "uniform float mid;\n"
    "uniform float treble;\n"
    "uniform float level;\n"
    "uniform float beatEnvelope;\n"
    "uniform sampler2D iChannel0;\n"
    "void main() {\n"
    "  float bin = texture2D(iChannel0, vec2(20.5 / 512.0, 0.25)).x;\n"
    "  gl_FragColor = gl_FragCoord.x < 8.0 ? vec4(bass, mid, treble, 1.0) : vec4(level, beatEnvelope, bin, 1.0);\n"
    "}\n";

// Six bytes a frame: the left pixel's and the right pixel's colour.
using Values = std::array<int, 6>;

class MusicRenderGL : public test::gl::WindowFixture {
protected:
  MusicRenderGL() : WindowFixture(64, 48, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<ShowCodec>();
    registry.make<kesh::ImageCodecPNG>();
    registry.make<tovel::GL::FragmentShaderCodec>();
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    types.addBuiltIn();
    dir.write("listen.frag", kListen);
    // Bursts of a falling low tone at 100 bpm over a chirp to 12 kHz: every
    // value moves. Three minutes, so that the analysis is still running
    // when the render begins.
    std::vector<float> samples(180 * 44100);
    for (size_t i = 0; i < samples.size(); ++i) {
      const double t = double(i) / 44100, since = std::fmod(t, 0.6), sweep = std::fmod(t, 2.0);
      samples[i] = float(0.7 * std::sin(2 * M_PI * (90 - 40 * since) * since) * std::exp(-since / 0.08) +
                         0.2 * std::sin(2 * M_PI * (300 * sweep + 3000 * sweep * sweep)));
    }
    dir.write("beat.wav", test::waveFile(samples, 44100));
    dir.write("listen.show", R"(<show title="Listening" music="beat.wav">
 <effect name="listen" type="Shader" start="0" duration="2">
  <property name="Program"><key moment="0" value="listen"/></property>
  <property name="iChannel0"><key moment="0" value="music"/></property>
 </effect>
</show>
)");
  }

  kesh::Ptr<Show> readShow() {
    kesh::Ptr<Show> show = Show::read(kesh::Path(dir.file("listen.show")));
    EXPECT_TRUE(show);
    return show;
  }

  // The player's frame at `time` in an offscreen target of the render's
  // size, as playback draws it.
  Values draw(Player& player, double time) {
    player.setTime(time);
    player.advance();
    offscreen->begin();
    player.render();
    offscreen->end();
    std::vector<std::uint8_t> pixels;
    offscreen->readPixels(pixels);
    // Rows from the top, as in the PNG files.
    const std::uint8_t* left = pixels.data() + 4 * (kWidth * (kHeight - 2) + 2);
    const std::uint8_t* right = left + 4 * 10;
    return {left[0], left[1], left[2], right[0], right[1], right[2]};
  }

  // First: whatever holds effects goes before their types.
  EffectTypes types;
  test::TempDir dir;
  test::CurrentRegistry registry;
  kesh::Ptr<tovel::GL::FramebufferCanvas> offscreen;
};

}  // namespace

TEST_F(MusicRenderGL, aRenderPlayAndASeekSeeTheSameValuesAtEveryFrame) {
  // The render, started at once: it waits for the analysis itself.
  std::vector<Values> rendered;
  {
    Player player(readShow());
    RenderSettings s;
    s.output = dir.file("frames");
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    s.from = 0.0;
    s.to = double(kFrames) / kFps;
    std::string error;
    kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, s, error);
    ASSERT_TRUE(renderer) << error;
    while (renderer->renderFrame()) {
    }
    ASSERT_TRUE(renderer->getError().empty()) << renderer->getError();
    ASSERT_TRUE(renderer->finish());
    ASSERT_EQ(renderer->getFramesDone(), kFrames);
    kesh::ImageCodecPNG png;
    for (unsigned k = 0; k < kFrames; ++k) {
      char name[40];
      std::snprintf(name, sizeof(name), "frames/frame_%06u.png", k);
      kesh::Ptr<kesh::FileStream> file(kesh::FileStream::open(kesh::Path(dir.file(name)), kesh::Stream::Read));
      ASSERT_TRUE(file) << name;
      kesh::Ptr<kesh::Image> image(png.read(*file, ""));
      ASSERT_TRUE(image && image->getFormat() == kesh::RGB888) << name;
      // PNG rows run from the top: row 2 from the top is row 1 from the
      // bottom.
      const std::uint8_t* row = image->getPixels() + 3 * kWidth * (kHeight - 2);
      rendered.push_back({row[6], row[7], row[8], row[36], row[37], row[38]});
    }
  }

  offscreen = tovel::GL::FramebufferCanvas::create(kWidth, kHeight);
  ASSERT_TRUE(offscreen);
  // Play through the frames in order, once the analysis is ready.
  Player playing(readShow());
  playing.getShow().waitForAnalysis();
  // A seek to each frame in a scrambled order, on a show of its own.
  Player seeking(readShow());
  seeking.getShow().waitForAnalysis();
  std::vector<Values> sought(kFrames);
  for (unsigned i = 0; i < kFrames; ++i) {
    const unsigned k = (i * 37 + 11) % kFrames;
    sought[k] = draw(seeking, double(k) / kFps);
  }
  int moving[6] = {};
  for (unsigned k = 0; k < kFrames; ++k) {
    const Values played = draw(playing, double(k) / kFps);
    EXPECT_EQ(played, rendered[k]) << "frame " << k << ": play and render";
    EXPECT_EQ(sought[k], rendered[k]) << "frame " << k << ": seek and render";
    for (int c = 0; c < 6; ++c)
      moving[c] += k > 0 && rendered[k][size_t(c)] != rendered[k - 1][size_t(c)];
  }
  // Every value changes over the frames: none is stuck at 0.
  for (int c = 0; c < 6; ++c)
    EXPECT_GT(moving[c], 2) << "value " << c;
}
