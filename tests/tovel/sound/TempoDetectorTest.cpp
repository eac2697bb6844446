#include <tovel/sound/TempoDetector.h>

#include "BeatMusic.h"
#include "Command.h"
#include "TempDir.h"
#include "TestModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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

// M4A: the WAV made AAC in an MP4 by the ffmpeg program.
enum class Source { WAV, OGG, MODULE, M4A };

struct TempoCase {
  std::string name;
  Source source;
  music::BeatPattern pattern;  // of WAV and Ogg Vorbis
  double bpm;
  double firstBeat;  // for a module a whole number of rows (15 / bpm s each)
  double length;     // seconds
  int speed = 6;     // ticks a row of a module; its tempo field is bpm * speed / 6
};

// A minute of clicks at every ten beats per minute from 60 to 200 in both
// formats (a minute is where a tracker that holds its grid in bursts shows
// its gaps), a minute of the groove at tempos across the range and three
// minutes of it at one, modules, and a few short pieces.
std::vector<TempoCase> tempoCases() {
  using music::BeatPattern;
  std::vector<TempoCase> cases;
  for (int bpm = 60; bpm <= 200; bpm += 10)
    for (Source source : {Source::WAV, Source::OGG})
      cases.push_back({std::string(source == Source::WAV ? "wav" : "ogg") + "Click" + std::to_string(bpm), source,
                       BeatPattern::CLICK, double(bpm), 0.5, 60.0});
  const struct {
    double bpm, firstBeat;
  } grooves[] = {{72, 0.8}, {96, 0.37}, {120, 0.5}, {128, 1.2}, {140, 0.05}, {174, 0.61}};
  for (const auto& g : grooves)
    for (Source source : {Source::WAV, Source::OGG})
      cases.push_back({std::string(source == Source::WAV ? "wav" : "ogg") + "Groove" + std::to_string(int(g.bpm)),
                       source, BeatPattern::GROOVE, g.bpm, g.firstBeat, 60.0});
  // Three minutes, where a tracker's small bias adds up to a beat.
  cases.push_back({"oggGroove120Long", Source::OGG, BeatPattern::GROOVE, 120, 0.5, 180.0});
  cases.push_back({"module84", Source::MODULE, BeatPattern::CLICK, 84, 0.0, 60.0});
  cases.push_back({"module125", Source::MODULE, BeatPattern::CLICK, 125, 0.24, 60.0});
  cases.push_back({"module187AtSpeed4", Source::MODULE, BeatPattern::CLICK, 187.5, 0.24, 60.0, 4});
  cases.push_back({"module83AtSpeed9", Source::MODULE, BeatPattern::CLICK, 250.0 / 3, 0.18, 60.0, 9});
  cases.push_back({"shortOgg97From061", Source::OGG, BeatPattern::CLICK, 97, 0.61, 20.0});
  cases.push_back({"shortOgg140From0", Source::OGG, BeatPattern::CLICK, 140, 0.0, 20.0});
  cases.push_back({"shortOgg84From150", Source::OGG, BeatPattern::CLICK, 84, 1.5, 20.0});  // a beat of silence first
  cases.push_back({"shortModule100From045", Source::MODULE, BeatPattern::CLICK, 100, 0.45, 20.0});
  cases.push_back({"m4aGroove128", Source::M4A, BeatPattern::GROOVE, 128, 1.2, 60.0});
  cases.push_back({"shortM4a97From061", Source::M4A, BeatPattern::CLICK, 97, 0.61, 20.0});
  return cases;
}

void PrintTo(const TempoCase& c, std::ostream* os) {
  *os << c.name;
}

class TempoDetection : public ::testing::TestWithParam<TempoCase> {};

// Within 0.2 % the grid stays within a tenth of a beat for fifty beats; the
// first beat within 10 ms. The name tells nothing: the content decides the
// decoder.
TEST_P(TempoDetection, findsTheTempoAndTheFirstBeat) {
  const TempoCase& c = GetParam();
  test::TempDir dir;
  std::string path = dir.file("music.dat");
  if (c.source == Source::MODULE) {
    // A tick lasts 2.5 s / the tempo field, four rows of `speed` ticks make a
    // beat. The player starts at 125 and takes the field after the first
    // tick, so another field moves every later beat by that tick's
    // difference (5 ms at 100).
    const int field = int(std::lround(c.bpm * c.speed / 6)), firstRow = int(std::lround(c.firstBeat * c.bpm / 15));
    dir.write("music.dat", music::beatModule(field, firstRow, int((c.length - c.firstBeat) * c.bpm / 60), c.speed));
  } else {
    music::BeatMusic beats{c.bpm, c.firstBeat, c.length, c.pattern};
    std::string error;
    const auto format = c.source == Source::OGG ? music::SoundFormat::OGG_VORBIS : music::SoundFormat::WAV;
    const std::string written = c.source == Source::M4A ? dir.file("music.wav") : path;
    ASSERT_TRUE(music::writeSound(written, format, music::kBeatMusicRate, 2, music::renderBeatMusic(beats), error))
        << error;
    if (c.source == Source::M4A) {
      int status = -1;
      std::string output = test::runCommand("ffmpeg -nostdin -v error -y -i " + test::shellQuote(written) +
                                                " -c:a aac -f mp4 " + test::shellQuote(path) + " 2>&1",
                                            &status);
      ASSERT_EQ(status, 0) << output;
    }
  }
  TempoDetector detector(path);
  ASSERT_TRUE(waitUntilFinished(detector));
  std::optional<tovel::sound::TempoEstimate> result = detector.getResult();
  ASSERT_TRUE(result) << detector.getError();
  EXPECT_TRUE(detector.getError().empty());
  EXPECT_EQ(detector.getProgress(), 1.f);
  EXPECT_NEAR(result->bpm, c.bpm, c.bpm * 0.002);
  EXPECT_NEAR(result->firstBeat, c.firstBeat, 0.010);
  std::printf("%s: %.3f bpm (%+.3f %%), first beat %.4f s (%+.1f ms)\n", c.name.c_str(), result->bpm,
              100 * (result->bpm / c.bpm - 1), result->firstBeat, 1000 * (result->firstBeat - c.firstBeat));
}

INSTANTIATE_TEST_SUITE_P(, TempoDetection, ::testing::ValuesIn(tempoCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TempoDetector, reportsMusicItCannotDecode) {
  test::TempDir dir;
  for (const std::string& path : {dir.write("notes.ogg", "These are words, not music.\n"), dir.file("missing.ogg")}) {
    TempoDetector detector(path);
    ASSERT_TRUE(waitUntilFinished(detector));
    EXPECT_FALSE(detector.getResult());
    EXPECT_EQ(detector.getError().rfind("Cannot decode " + path + ": ", 0), 0u) << detector.getError();
  }
  // Decodable, but no beat: a second of silence, half a minute of clicks
  // at random times, and a module holding one long note.
  std::string silence = dir.file("silence.wav"), random = dir.file("random.wav");
  std::string note = dir.write("note.mod", test::squareWaveModule());
  std::string error;
  ASSERT_TRUE(music::writeSound(silence, music::SoundFormat::WAV, 44100, 1, std::vector<float>(44100), error));
  std::vector<float> clicks(30 * 44100);
  unsigned state = 99;
  for (int i = 0; i < 90; ++i) {
    state = state * 1664525u + 1013904223u;
    const size_t at = size_t(state >> 8) % (clicks.size() - 400);
    for (size_t k = 0; k < 400; ++k)
      clicks[at + k] += 0.5f * float(std::sin(double(k) * 0.05) * std::exp(-double(k) / 100));
  }
  ASSERT_TRUE(music::writeSound(random, music::SoundFormat::WAV, 44100, 1, clicks, error));
  for (const std::string& path : {silence, random, note}) {
    TempoDetector detector(path);
    ASSERT_TRUE(waitUntilFinished(detector));
    EXPECT_FALSE(detector.getResult()) << path << ": " << detector.getResult()->bpm;
    EXPECT_EQ(detector.getError(), "Cannot detect the tempo of " + path + ": no steady beat found in the music");
  }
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
