#include <tovel/sound/WaveformCache.h>
#include <tovel/sound/WaveformPeaks.h>

#include <tovel/sound/SoundDecoder.h>

#include "BeatMusic.h"
#include "FifoWatchdog.h"
#include "Command.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using tovel::sound::SoundDecoder;

using tovel::sound::WaveformCache;
using tovel::sound::WaveformPeaks;

namespace {

bool waitUntilFinished(const WaveformPeaks& peaks) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!peaks.isFinished()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Two seconds of beats from 0.25 s, as 16-bit WAV: what the decoder
// delivers is exactly what was written, rounded.
std::string writeBeats(const test::TempDir& dir, const std::string& name, double length = 2.0) {
  std::string path = dir.file(name);
  std::string error;
  EXPECT_TRUE(music::writeSound(path, music::SoundFormat::WAV, music::kBeatMusicRate, 2,
                                music::renderBeatMusic({120.0, 0.25, length}), error))
      << error;
  return path;
}

struct Span {
  const char* name;
  double from, to;
};

// Within a block, across a few, across most of the pyramid, and cut at
// either end.
const Span kSpans[] = {
    {"insideOneBlock", 0.1, 0.1001},       {"onTheFirstKick", 0.2499, 0.2531},
    {"manyBlocks", 0.3, 0.9},               {"oddBlocksAtBothEnds", 0.01, 1.37},
    {"whole", 0.0, 2.0},                    {"pastTheEnd", 1.9, 5.0},
    {"beforeTheStart", -1.0, 0.26},
};

// The peaks against the decoder's own samples over the blocks each span
// touches.
TEST(WaveformPeaks, matchTheDecodedSamples) {
  WaveformCache cache;
  test::TempDir dir;
  std::string path = writeBeats(dir, "beats.wav");
  std::string error;
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  std::vector<int16_t> samples(size_t(3 * 44100) * 2);
  size_t frames = 0;
  while (size_t got = decoder->read(samples.data() + 2 * frames, 44100))
    frames += got;
  ASSERT_EQ(frames, size_t(2 * 44100));

  std::shared_ptr<WaveformPeaks> peaks = cache.request(path);
  ASSERT_TRUE(waitUntilFinished(*peaks));
  ASSERT_FALSE(peaks->hasFailed()) << peaks->getError();
  EXPECT_EQ(peaks->getProgress(), 1.f);
  EXPECT_DOUBLE_EQ(peaks->getDuration(), 2.0);
  const size_t block = WaveformPeaks::kBlockFrames;
  for (const Span& span : kSpans) {
    SCOPED_TRACE(span.name);
    size_t first = size_t(std::max(0.0, std::floor(span.from * 44100))) / block * block;
    size_t last = std::min(frames, (size_t(std::ceil(span.to * 44100)) + block - 1) / block * block);
    int16_t low = INT16_MAX, high = INT16_MIN;
    for (size_t i = 2 * first; i < 2 * last; ++i) {
      low = std::min(low, samples[i]);
      high = std::max(high, samples[i]);
    }
    float minimum = 0, maximum = 0;
    ASSERT_TRUE(peaks->getRange(span.from, span.to, minimum, maximum));
    EXPECT_EQ(minimum, float(low) / 32768.f);
    EXPECT_EQ(maximum, float(high) / 32768.f);
  }
  // Silence before the first kick; the kicks reach far out.
  float minimum = 0, maximum = 0;
  ASSERT_TRUE(peaks->getRange(0.0, 0.24, minimum, maximum));
  EXPECT_EQ(minimum, 0.f);
  EXPECT_EQ(maximum, 0.f);
  ASSERT_TRUE(peaks->getRange(0.0, 2.0, minimum, maximum));
  EXPECT_LT(minimum, -0.5f);
  EXPECT_GT(maximum, 0.5f);
  // Wholly outside, or empty.
  EXPECT_FALSE(peaks->getRange(2.0, 3.0, minimum, maximum));
  EXPECT_FALSE(peaks->getRange(-2.0, -1.0, minimum, maximum));
  EXPECT_FALSE(peaks->getRange(1.0, 1.0, minimum, maximum));
}

// Music only FFmpeg decodes: the beats made AAC in an M4A keep their
// silence, their kicks and their length.
TEST(WaveformPeaks, ofAnM4A) {
  WaveformCache cache;
  test::TempDir dir;
  std::string wav = writeBeats(dir, "beats.wav"), path = dir.file("beats.m4a");
  int status = -1;
  std::string output = test::runCommand("ffmpeg -nostdin -v error -y -i " + test::shellQuote(wav) + " -c:a aac " +
                                            test::shellQuote(path) + " 2>&1",
                                        &status);
  ASSERT_EQ(status, 0) << output;
  std::shared_ptr<WaveformPeaks> peaks = cache.request(path);
  ASSERT_TRUE(waitUntilFinished(*peaks));
  ASSERT_FALSE(peaks->hasFailed()) << peaks->getError();
  EXPECT_NEAR(peaks->getDuration(), 2.0, 0.05);
  float minimum = 0, maximum = 0;
  ASSERT_TRUE(peaks->getRange(0.0, 0.2, minimum, maximum));
  EXPECT_GT(minimum, -0.02f);
  EXPECT_LT(maximum, 0.02f);
  ASSERT_TRUE(peaks->getRange(0.0, 2.0, minimum, maximum));
  EXPECT_LT(minimum, -0.5f);
  EXPECT_GT(maximum, 0.5f);
}

// One job per version of a file, while someone holds it; another cache
// has jobs of its own.
TEST(WaveformPeaks, sharesOneJobPerFileVersion) {
  WaveformCache cache;
  test::TempDir dir;
  std::string path = writeBeats(dir, "beats.wav");
  std::shared_ptr<WaveformPeaks> first = cache.request(path);
  EXPECT_EQ(cache.request(path), first);
  WaveformCache other;
  EXPECT_NE(other.request(path), first);
  ASSERT_TRUE(waitUntilFinished(*first));
  EXPECT_EQ(cache.request(path), first);

  writeBeats(dir, "beats.wav", 3.0);  // the same name, other music
  std::shared_ptr<WaveformPeaks> changed = cache.request(path);
  EXPECT_NE(changed, first);
  ASSERT_TRUE(waitUntilFinished(*changed));
  EXPECT_DOUBLE_EQ(changed->getDuration(), 3.0);
  EXPECT_DOUBLE_EQ(first->getDuration(), 2.0);
}

TEST(WaveformPeaks, failsOnMusicItCannotDecode) {
  WaveformCache cache;
  test::TempDir dir;
  std::string path = dir.write("notes.ogg", "These are words, not music.\n");
  std::shared_ptr<WaveformPeaks> peaks = cache.request(path);
  ASSERT_TRUE(waitUntilFinished(*peaks));
  EXPECT_TRUE(peaks->hasFailed());
  EXPECT_EQ(peaks->getError().rfind("Cannot decode " + path + ": ", 0), 0u) << peaks->getError();
  float minimum, maximum;
  EXPECT_FALSE(peaks->getRange(0.0, 1.0, minimum, maximum));
}

// Music that must not bring the program down: the first half of an Ogg,
// whose length libsndfile gives as the largest count there is (the peaks
// must not allocate by it), and a FIFO, which nobody ever writes (the job
// must neither wait for a writer nor keep its holder waiting when dropped).
TEST(WaveformPeaks, copeWithATruncatedOggAndAFifo) {
  WaveformCache cache;
  test::TempDir dir;
  std::string whole = dir.file("whole.ogg");
  std::string error;
  ASSERT_TRUE(music::writeSound(whole, music::SoundFormat::OGG_VORBIS, music::kBeatMusicRate, 2,
                                music::renderBeatMusic({120.0, 0.25, 4.0}), error))
      << error;
  std::string bytes = test::readFile(whole);
  std::string half = dir.write("half.ogg", bytes.substr(0, bytes.size() / 2));
  std::string fifo = dir.file("fifo.ogg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  test::finishesWithin(fifo, [&] {
    std::shared_ptr<WaveformPeaks> truncated = cache.request(half);
    std::shared_ptr<WaveformPeaks> pipe = cache.request(fifo);
    ASSERT_TRUE(waitUntilFinished(*truncated));
    EXPECT_FALSE(truncated->hasFailed()) << truncated->getError();
    EXPECT_GT(truncated->getDuration(), 1.0);
    EXPECT_LT(truncated->getDuration(), 3.0);
    float minimum, maximum;
    EXPECT_TRUE(truncated->getRange(0.0, 1.0, minimum, maximum));
    ASSERT_TRUE(waitUntilFinished(*pipe));
    EXPECT_EQ(pipe->getError(), "Cannot decode " + fifo + ": it is not a regular file");
  });
}

// Over five hours of a module that is a few kilobytes: nothing to read
// before the end, and letting go stops the job instead of rendering all of
// it (a bound, not a speed target: the whole file takes many minutes).
TEST(WaveformPeaks, notReadyUntilTheEndAndStoppedWhenDropped) {
  WaveformCache cache;
  test::TempDir dir;
  std::string path = dir.write("long.mod", music::beatModule(32, 0, 128 * 16, 31));
  std::shared_ptr<WaveformPeaks> peaks = cache.request(path);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (peaks->getProgress() == 0.f && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(peaks->getProgress(), 0.f);
  EXPECT_GT(peaks->getDuration(), 5 * 3600.0);
  float minimum, maximum;
  EXPECT_FALSE(peaks->getRange(0.0, 10.0, minimum, maximum));
  EXPECT_FALSE(peaks->isFinished());
  const auto before = std::chrono::steady_clock::now();
  peaks.reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 10.0);
}

}  // namespace
