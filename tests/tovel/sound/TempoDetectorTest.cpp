#include <tovel/sound/TempoDetector.h>

#include "BeatMusic.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

using tovel::sound::TempoDetector;

namespace {

// Polls until the analysis ends; false after two minutes.
bool waitUntilFinished(const TempoDetector& detector) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!detector.isFinished()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct TempoCase {
  const char* name;
  bool module;  // a tracker module, else Ogg Vorbis
  double bpm;
  double firstBeat;  // for a module a whole number of rows (15 / bpm s each)
};

const TempoCase kTempoCases[] = {
    {"ogg120From025", false, 120, 0.25},
    {"ogg97From061", false, 97, 0.61},
    {"ogg140From0", false, 140, 0.0},
    {"ogg84From150", false, 84, 1.5},  // a beat of silence and more before the music
    {"module120From025", true, 120, 0.25},
    {"module100From045", true, 100, 0.45},
};

class TempoDetection : public ::testing::TestWithParam<TempoCase> {};

// The name tells nothing: the content decides the decoder.
TEST_P(TempoDetection, findsTheTempoAndTheFirstBeat) {
  const TempoCase& c = GetParam();
  test::TempDir dir;
  std::string path = dir.file("music.dat");
  if (c.module) {
    const int bpm = int(c.bpm), firstRow = int(std::lround(c.firstBeat * c.bpm / 15));
    dir.write("music.dat", music::beatModule(bpm, firstRow, int((20 - c.firstBeat) * c.bpm / 60)));
  } else {
    music::BeatMusic beats{c.bpm, c.firstBeat, 20.0};
    std::string error;
    ASSERT_TRUE(music::writeSound(path, music::SoundFormat::OGG_VORBIS, music::kBeatMusicRate, 2,
                                  music::renderBeatMusic(beats), error))
        << error;
  }
  TempoDetector detector(path);
  ASSERT_TRUE(waitUntilFinished(detector));
  std::optional<tovel::sound::TempoEstimate> result = detector.getResult();
  ASSERT_TRUE(result) << detector.getError();
  EXPECT_TRUE(detector.getError().empty());
  EXPECT_EQ(detector.getProgress(), 1.f);
  EXPECT_NEAR(result->bpm, c.bpm, 1.0);
  EXPECT_NEAR(result->firstBeat, c.firstBeat, 0.020);
  std::printf("%s: %.3f bpm, first beat %.4f s\n", c.name, result->bpm, result->firstBeat);
}

INSTANTIATE_TEST_SUITE_P(, TempoDetection, ::testing::ValuesIn(kTempoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TempoDetector, reportsMusicItCannotDecode) {
  test::TempDir dir;
  for (const std::string& path : {dir.write("notes.ogg", "These are words, not music.\n"), dir.file("missing.ogg")}) {
    TempoDetector detector(path);
    ASSERT_TRUE(waitUntilFinished(detector));
    EXPECT_FALSE(detector.getResult());
    EXPECT_EQ(detector.getError().rfind("Cannot decode " + path + ": ", 0), 0u) << detector.getError();
  }
  // Decodable, but no beat in a second of silence.
  std::string silence = dir.file("silence.wav");
  std::string error;
  ASSERT_TRUE(music::writeSound(silence, music::SoundFormat::WAV, 44100, 1, std::vector<float>(44100), error));
  TempoDetector detector(silence);
  ASSERT_TRUE(waitUntilFinished(detector));
  EXPECT_FALSE(detector.getResult());
  EXPECT_EQ(detector.getError(), "Cannot detect the tempo of " + silence + ": no steady beat found in the music");
}

// Over five hours of a module that is a few kilobytes: the destructor
// cancels after it has started instead of rendering all of it (a bound, not
// a speed target: the whole file takes many minutes).
TEST(TempoDetector, destroyingMidAnalysisStopsIt) {
  test::TempDir dir;
  std::string path = dir.write("long.mod", music::beatModule(32, 0, 128 * 16, 31));
  auto detector = std::make_unique<TempoDetector>(path);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (detector->getProgress() == 0.f && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(detector->getProgress(), 0.f);
  EXPECT_FALSE(detector->isFinished());
  const auto before = std::chrono::steady_clock::now();
  detector.reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 10.0);
}

}  // namespace
