// The outputs a render offers beyond 8-bit H.264 at a whole rate: alpha
// (RGBA PNGs, FFV1, ProRes 4444), NTSC rates with frame-exact times,
// 10-bit H.264, and the encoder's quality and preset; each read back with
// ffprobe and decoded.
#include <tovel/show/EffectTypes.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/video/ShowRenderer.h>

#include "Command.h"
#include "CurrentRegistry.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/FileStream.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace tovel::show;
using tovel::video::RenderSettings;
using tovel::video::ShowRenderer;

namespace {

constexpr unsigned kWidth = 64, kHeight = 48;

// Red on the left half only: the right half is never drawn.
const char* const kLeftHalf =
    "uniform vec2 resolution;\n"
    "void main() {\n"
    "  if (gl_FragCoord.x >= resolution.x * 0.5) discard;\n"
    "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "}\n";

class RenderOutputsGL : public test::gl::WindowFixture {
protected:
  RenderOutputsGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<ShowCodec>();
    registry.make<kesh::ImageCodecPNG>();
    registry.make<tovel::GL::FragmentShaderCodec>();
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    types.addBuiltIn();
    dir.write("left.frag", kLeftHalf);
  }

  kesh::Ptr<Show> readShow(const std::string& body) {
    return Show::read(kesh::Path(dir.write("test.show", "<show title=\"Test\">\n" + body + "</show>\n")));
  }
  // Two seconds of a colour that tells the time: red t/2, green 1 - t/2.
  kesh::Ptr<Show> timeShow() {
    return readShow(R"( <effect name="Time" type="Clear screen" start="0" duration="2">
  <property name="Color"><key moment="0" value="0 1 0.25"/><key moment="2" value="1 0 0.75"/></property>
 </effect>
)");
  }
  kesh::Ptr<Show> halfShow() {
    return readShow(R"( <effect name="Half" type="Shader" start="0" duration="1">
  <property name="Program"><key moment="0" value="left"/></property>
 </effect>
)");
  }

  RenderSettings settings(const std::string& output, double to, unsigned fps = 10) const {
    RenderSettings s;
    s.output = dir.file(output);
    s.width = kWidth;
    s.height = kHeight;
    s.fps = fps;
    s.to = to;
    return s;
  }

  // Renders every frame; the error when it failed.
  static std::string render(kesh::Ptr<Show> show, const RenderSettings& s, std::size_t* frames = nullptr) {
    Player player(std::move(show));
    std::string error;
    kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, s, error);
    if (!renderer)
      return error;
    while (renderer->renderFrame()) {
    }
    if (!renderer->finish())
      return renderer->getError();
    if (frames)
      *frames = renderer->getFramesDone();
    return {};
  }

  std::string probe(const std::string& file, const std::string& entries) {
    return test::runCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries " + entries +
                            " -of default=nw=1 " + test::shellQuote(dir.file(file)));
  }
  // All the frames as raw pixels of `format` ("rgba", "rgb24").
  std::string decode(const std::string& file, const std::string& format, const std::string& filter = "") {
    int status = -1;
    std::string bytes = test::runCommand("ffmpeg -v error -i " + test::shellQuote(dir.file(file)) + " -map 0:v " +
                                             filter + " -f rawvideo -pix_fmt " + format + " -",
                                         &status);
    EXPECT_EQ(status, 0);
    return bytes;
  }

  EffectTypes types;
  test::TempDir dir;
  test::CurrentRegistry registry;
};

kesh::Ptr<kesh::Image> readPng(const std::string& path) {
  kesh::Ptr<kesh::FileStream> file(kesh::FileStream::open(kesh::Path(path), kesh::Stream::Read));
  if (!file)
    return nullptr;
  return kesh::Ptr<kesh::Image>(kesh::ImageCodecPNG().read(*file, ""));
}

// What the left-half show must give with alpha: red and opaque on the
// left, transparent black on the right (within `tolerance` for a lossy
// codec), for every frame of `rgba`.
void expectLeftHalf(const std::string& rgba, std::size_t frames, int tolerance) {
  ASSERT_EQ(rgba.size(), frames * kWidth * kHeight * 4);
  for (std::size_t k = 0; k < frames; k++) {
    for (unsigned x : {0u, kWidth / 2 - 1, kWidth / 2, kWidth - 1}) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(rgba.data()) +
                               ((k * kHeight + kHeight / 2) * kWidth + x) * 4;
      const bool left = x < kWidth / 2;
      const int expected[4] = {left ? 255 : 0, 0, 0, left ? 255 : 0};
      for (int c = 0; c < 4; c++)
        EXPECT_NEAR(p[c], expected[c], tolerance) << "frame " << k << " x " << x << " channel " << c;
    }
  }
}

TEST_F(RenderOutputsGL, alphaKeepsWhatTheShowLeftUndrawnTransparentInPngsFfv1AndProRes) {
  // PNG frames: RGBA, exact.
  ASSERT_EQ(render(halfShow(), [&] {
              RenderSettings s = settings("frames", 0.3);
              s.alpha = true;
              return s;
            }()),
            "");
  std::string pngs;
  for (int k = 0; k < 3; k++) {
    kesh::Ptr<kesh::Image> image = readPng(dir.file("frames/frame_00000" + std::to_string(k) + ".png"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getFormat(), kesh::RGBA8888);
    pngs.append(reinterpret_cast<const char*>(image->getPixels()), std::size_t(kWidth) * kHeight * 4);
  }
  expectLeftHalf(pngs, 3, 0);

  // FFV1: lossless RGBA, the same bytes as the PNGs.
  RenderSettings mkv = settings("alpha.mkv", 0.3);
  mkv.alpha = true;
  ASSERT_EQ(render(halfShow(), mkv), "");
  EXPECT_EQ(probe("alpha.mkv", "stream=codec_name,pix_fmt,nb_read_frames"),
            "codec_name=ffv1\npix_fmt=bgra\nnb_read_frames=3\n");
  EXPECT_TRUE(decode("alpha.mkv", "rgba") == pngs);

  // ProRes 4444 with its alpha plane; lossy, so near.
  RenderSettings mov = settings("alpha.mov", 0.3);
  mov.alpha = true;
  ASSERT_EQ(render(halfShow(), mov), "");
  EXPECT_EQ(probe("alpha.mov", "stream=codec_name,profile,nb_read_frames"),
            "codec_name=prores\nprofile=4444\nnb_read_frames=3\n");
  // Decoded with its alpha plane (at the decoder's depth, 10 or 12 bits).
  EXPECT_EQ(probe("alpha.mov", "stream=pix_fmt").rfind("pix_fmt=yuva444p1", 0), 0u);
  expectLeftHalf(decode("alpha.mov", "rgba", "-vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc"), 3, 3);

  // Without it the same show is opaque everywhere.
  ASSERT_EQ(render(halfShow(), settings("opaque", 0.1)), "");
  kesh::Ptr<kesh::Image> opaque = readPng(dir.file("opaque/frame_000000.png"));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->getFormat(), kesh::RGB888);
}

TEST_F(RenderOutputsGL, alphaRefusesWhatCannotCarryIt) {
  RenderSettings mp4 = settings("alpha.mp4", 0.3);
  mp4.alpha = true;
  EXPECT_EQ(render(halfShow(), mp4),
            "a video with alpha needs a name ending in .mkv (FFV1) or .mov (ProRes 4444), not '" +
                dir.file("alpha.mp4") + "'");
  RenderSettings tenBits = settings("alpha.mkv", 0.3);
  tenBits.alpha = true;
  tenBits.bits = 10;
  EXPECT_EQ(render(halfShow(), tenBits),
            "10 bits a sample is for H.264; a video with alpha is FFV1 (8 bits) or ProRes 4444 (10 bits)");
}

// 29.97 fps: frame k at k · 1001 / 30000 s, in the file and in the show.
TEST_F(RenderOutputsGL, ntscRateGivesEachFrameItsExactTime) {
  Player player(timeShow());
  RenderSettings s = settings("ntsc.mp4", 2.0);
  s.fps = 30000;
  s.fpsDenominator = 1001;
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, s, error);
  ASSERT_TRUE(renderer) << error;
  // 2 s hold 59.94 frames: the partial one counts.
  EXPECT_EQ(renderer->getFrameCount(), 60u);
  // Computed for each frame, never summed: exact far into a long render.
  for (std::size_t k : {std::size_t(1), std::size_t(59), std::size_t(1000003), std::size_t(107892000)})
    EXPECT_EQ(renderer->getFrameTime(k), double(k * 1001) / 30000.0) << k;
  while (renderer->renderFrame()) {
  }
  ASSERT_TRUE(renderer->finish()) << renderer->getError();

  EXPECT_EQ(probe("ntsc.mp4", "stream=r_frame_rate,avg_frame_rate,nb_read_frames"),
            "r_frame_rate=30000/1001\navg_frame_rate=30000/1001\nnb_read_frames=60\n");
  std::istringstream times(probe("ntsc.mp4", "frame=best_effort_timestamp_time"));
  std::string line;
  std::size_t k = 0;
  while (std::getline(times, line)) {
    ASSERT_EQ(line.rfind("best_effort_timestamp_time=", 0), 0u) << line;
    EXPECT_NEAR(std::stod(line.substr(line.find('=') + 1)), double(k * 1001) / 30000.0, 1e-6) << "frame " << k;
    k++;
  }
  EXPECT_EQ(k, 60u);
  // Each frame shows its own time's colour: red t/2 moves 4.25 codes a
  // frame, and comes back within 3 through the lossy round trip.
  const std::string rgb = decode("ntsc.mp4", "rgb24", "-vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc");
  ASSERT_EQ(rgb.size(), std::size_t(60) * kWidth * kHeight * 3);
  for (k = 0; k < 60; k++) {
    const unsigned char red = std::uint8_t(rgb[(k * kHeight + kHeight / 2) * kWidth * 3 + kWidth / 2 * 3]);
    EXPECT_NEAR(red, double(k * 1001) / 30000.0 / 2.0 * 255.0, 3.0) << "frame " << k;
  }
}

// High 10: the planes keep the two bits that 8-bit H.264 rounds away.
TEST_F(RenderOutputsGL, tenBitsGivesHigh10WithCodesBetweenTheEightBitOnes) {
  RenderSettings s = settings("ten.mkv", 2.0);
  s.bits = 10;
  std::size_t frames = 0;
  ASSERT_EQ(render(timeShow(), s, &frames), "");
  ASSERT_EQ(frames, 20u);
  EXPECT_EQ(probe("ten.mkv", "stream=codec_name,profile,pix_fmt,nb_read_frames"),
            "codec_name=h264\nprofile=High 10\npix_fmt=yuv420p10le\nnb_read_frames=20\n");
  const std::string planes = decode("ten.mkv", "yuv420p10le");
  const std::size_t frameBytes = std::size_t(kWidth) * kHeight * 3;  // 1.5 samples a pixel, 2 bytes each
  ASSERT_EQ(planes.size(), frames * frameBytes);
  std::size_t between = 0;
  for (std::size_t k = 0; k < frames; k++) {
    const std::size_t at = k * frameBytes + ((kHeight / 2) * kWidth + kWidth / 2) * 2;
    const int y = std::uint8_t(planes[at]) | std::uint8_t(planes[at + 1]) << 8;
    // Limited range: Y' of the frame's colour, BT.709, as 64 + 876 Y'.
    const double t = double(k) / 10.0;
    const double luma = 0.2126 * (t / 2) + 0.7152 * (1 - t / 2) + 0.0722 * (0.25 + t / 4);
    EXPECT_NEAR(y, 64 + 876 * luma, 4.0) << "frame " << k;
    between += y % 4 != 0;
  }
  EXPECT_GT(between, frames / 2);
}

// The encoder says what it was asked in the stream's own record.
TEST_F(RenderOutputsGL, qualityAndPresetReachTheEncoder) {
  struct Row {
    int crf;
    const char* preset;
    const char* recorded[2];
  };
  for (const Row& row : {Row{-1, "", {"crf=18.0", "cabac=1"}}, Row{30, "ultrafast", {"crf=30.0", "cabac=0"}}}) {
    SCOPED_TRACE(row.crf);
    RenderSettings s = settings("q.mp4", 0.5);
    s.crf = row.crf;
    s.preset = row.preset;
    ASSERT_EQ(render(timeShow(), s), "");
    const std::string bytes = test::readFile(dir.file("q.mp4"));
    for (const char* text : row.recorded)
      EXPECT_NE(bytes.find(text), std::string::npos) << text;
    EXPECT_EQ(probe("q.mp4", "stream=nb_read_frames"), "nb_read_frames=5\n");
  }
  RenderSettings bad = settings("q.mp4", 0.5);
  bad.preset = "quick";
  EXPECT_EQ(render(timeShow(), bad),
            "unknown preset 'quick': give one of ultrafast, superfast, veryfast, faster, fast, medium, slow, "
            "slower, veryslow, placebo");
}

}  // namespace
