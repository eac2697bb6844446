// A show whose music only FFmpeg's decoders read (an M4A, Opus in WebM)
// renders a video whose sound ffmpeg decodes back at the pitch and for the
// length written, from the start and from a later time.
#include <tovel/show/EffectTypes.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/video/ShowRenderer.h>

#include "Command.h"
#include "CurrentRegistry.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tovel::show;
using tovel::video::RenderSettings;
using tovel::video::ShowRenderer;

namespace {

constexpr unsigned kWidth = 64, kHeight = 48, kFps = 25;
constexpr int kRate = 48000;

struct MusicCase {
  const char* name;
  const char* file;
  const char* encoder;
};

const MusicCase kMusic[] = {
    {"m4a", "tone.m4a", "aac"},
    {"webmOpus", "tone.webm", "libopus"},
};

class ShowRendererMediaMusic : public test::gl::WindowFixture, public ::testing::WithParamInterface<MusicCase> {
protected:
  ShowRendererMediaMusic() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<ShowCodec>();
    types.addBuiltIn();
  }

  // Renders show seconds `from` to `to` of a 4 s show whose music is 2 s
  // of 660 Hz, and returns the video's sound as 48 kHz mono.
  std::vector<std::int16_t> renderSound(double from, double to) {
    const std::string music = dir.file(GetParam().file);
    int status = -1;
    std::string output = test::runCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=660:sample_rate=48000 -t 2 -c:a " +
            std::string(GetParam().encoder) + " " + test::shellQuote(music) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    std::string path = dir.write("test.show", R"(<show title="Test" music=")" + music + R"(">
 <effect name="Black" type="Clear screen" start="0" duration="4"/>
</show>
)");
    Player player(Show::read(kesh::Path(path)));
    RenderSettings settings;
    settings.output = dir.file("out.mp4");
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = kFps;
    settings.from = from;
    settings.to = to;
    std::string error;
    kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings, error);
    EXPECT_TRUE(renderer) << error;
    if (!renderer)
      return {};
    while (renderer->renderFrame()) {
    }
    EXPECT_TRUE(renderer->getError().empty()) << renderer->getError();
    EXPECT_TRUE(renderer->finish()) << renderer->getError();
    std::string raw = test::runCommand("ffmpeg -v error -i " + test::shellQuote(settings.output) +
                                           " -map 0:a -f s16le -ac 1 -ar 48000 -",
                                       &status);
    EXPECT_EQ(status, 0);
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
  }

  // First: whatever holds effects goes before their types.
  EffectTypes types;
  test::TempDir dir;
  test::CurrentRegistry registry;
};

// The span that sounds, in seconds, and the pitch in its middle from the
// rising zero crossings.
struct Heard {
  double seconds;
  double hz;
};

Heard listen(const std::vector<std::int16_t>& samples) {
  std::size_t first = 0, last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > 600) {
      if (last == 0)
        first = i;
      last = i;
    }
  int rising = 0;
  const std::size_t from = first + (last - first) / 4, to = last - (last - first) / 4;
  for (std::size_t i = from + 1; i < to; ++i)
    rising += samples[i - 1] < 0 && samples[i] >= 0;
  return {double(last - first) / kRate, to > from ? rising * double(kRate) / double(to - from) : 0.0};
}

TEST_P(ShowRendererMediaMusic, videoSoundsAtThePitchAndForTheLengthWritten) {
  std::vector<std::int16_t> whole = renderSound(0.0, 3.0);
  ASSERT_GE(whole.size(), std::size_t(2.9 * kRate));
  Heard heard = listen(whole);
  EXPECT_NEAR(heard.seconds, 2.0, 0.03);
  EXPECT_NEAR(heard.hz, 660.0, 3.0);

  // From 1.5 s: the last half second of the music, then silence.
  std::vector<std::int16_t> late = renderSound(1.5, 3.0);
  ASSERT_GE(late.size(), std::size_t(1.4 * kRate));
  heard = listen(late);
  EXPECT_NEAR(heard.seconds, 0.5, 0.03);
  EXPECT_NEAR(heard.hz, 660.0, 6.0);
}

INSTANTIATE_TEST_SUITE_P(, ShowRendererMediaMusic, ::testing::ValuesIn(kMusic),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
