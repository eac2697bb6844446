// The music's analysis as the effects see it: the spectrum bins of known
// tones, silence, the fixed-rate smoothing, the band a tone lands in and
// the beat envelope of music at a known tempo, on its grid and on the
// onsets the analysis finds itself.
#include <tovel/sound/MusicAnalysis.h>
#include <tovel/sound/FrequencyAnalyser.h>

#include "BeatMusic.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using tovel::sound::AnalysisRows;
using tovel::sound::AnalysisValues;
using tovel::sound::MusicAnalysis;
using tovel::sound::FrequencyAnalyser;

namespace {

constexpr int kRate = 44100;

bool waitUntilFinished(const MusicAnalysis& analysis) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!analysis.isFinished()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Mono samples: a sine of `hertz` at `amplitude` over [from, to) seconds of
// `length`, silence elsewhere.
std::vector<float> tone(double hertz, double amplitude, double length, double from = 0.0, double to = 1e9) {
  std::vector<float> samples(size_t(length * kRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = double(i) / kRate;
    if (t >= from && t < to)
      samples[i] = float(amplitude * std::sin(2 * M_PI * hertz * t));
  }
  return samples;
}

class MusicAnalysisTest : public ::testing::Test {
protected:
  // The finished analysis of mono samples written as WAV.
  std::unique_ptr<MusicAnalysis> analyse(const std::vector<float>& samples, int channels = 1) {
    std::string path = dir.file("music" + std::to_string(++files) + ".wav"), error;
    EXPECT_TRUE(music::writeSound(path, music::SoundFormat::WAV, kRate, channels, samples, error)) << error;
    auto analysis = std::make_unique<MusicAnalysis>(path);
    EXPECT_TRUE(waitUntilFinished(*analysis));
    EXPECT_FALSE(analysis->hasFailed()) << analysis->getError();
    EXPECT_EQ(analysis->getSampleRate(), kRate);
    return analysis;
  }
  test::TempDir dir;
  int files = 0;
};

int loudestBin(const AnalysisRows& rows) {
  return int(std::max_element(rows.spectrum.begin(), rows.spectrum.end()) - rows.spectrum.begin());
}

}  // namespace

// Bin k is k * rate / 1024 Hz; a tone's peak is the nearest bin, ±1.
TEST_F(MusicAnalysisTest, aSinePeaksInThePredictedBin) {
  for (double hertz : {1000.0, 100.0, 440.0, 5000.0, 15000.0}) {
    auto analysis = analyse(tone(hertz, 0.5, 2.0));
    AnalysisValues values;
    AnalysisRows rows;
    for (double t : {0.5, 1.0, 1.9}) {
      analysis->getValues(t, 0.0, 0.0, values, &rows);
      const int predicted = int(std::lround(hertz * FrequencyAnalyser::kWindow / kRate));
      EXPECT_NEAR(loudestBin(rows), predicted, 1) << hertz << " Hz at " << t << " s";
      // Half of full scale: -6 dB less the window's loss, near the top.
      EXPECT_GT(rows.spectrum[size_t(loudestBin(rows))], 230) << hertz << " Hz";
      // Far from the tone the window leaves nothing above -100 dB.
      EXPECT_EQ(rows.spectrum[size_t(std::min(511, predicted + 40))], 0) << hertz << " Hz";
    }
  }
}

TEST_F(MusicAnalysisTest, silenceIsZeroInEveryBin) {
  auto analysis = analyse(std::vector<float>(2 * kRate, 0.f));
  for (double t : {0.0, 0.3, 1.0, 1.99}) {
    AnalysisValues values;
    AnalysisRows rows;
    rows.spectrum.fill(7);
    analysis->getValues(t, 0.0, 0.0, values, &rows);
    for (int k = 0; k < AnalysisRows::kWidth; ++k) {
      ASSERT_EQ(rows.spectrum[size_t(k)], 0) << "bin " << k << " at " << t << " s";
      ASSERT_EQ(rows.wave[size_t(k)], 128) << "sample " << k << " at " << t << " s";
    }
    EXPECT_EQ(values.low + values.mid + values.high + values.level + values.beatEnvelope, 0.f);
  }
}

// The wave row holds the newest samples: a full-scale square wave reaches
// both ends of the byte range; the spectrum smooths at 60 steps a second,
// 0.8 a step, so once the tone stops its bin falls by 20 log10(0.8) dB (7
// bytes) a step, and at any time the values are those of that time's step.
TEST_F(MusicAnalysisTest, smoothsAtAFixedRateAndTheWaveIsTheNewestSamples) {
  // At -60 dB, within the spectrum's range.
  auto analysis = analyse(tone(1000.0, 0.005, 3.0, 0.0, 1.0));
  const int bin = int(std::lround(1000.0 * 1024 / kRate));
  std::vector<int> levels;
  for (int step = 60; step < 70; ++step) {
    AnalysisValues values;
    AnalysisRows rows;
    analysis->getValues(step / 60.0, 0.0, 0.0, values, &rows);
    levels.push_back(rows.spectrum[size_t(bin)]);
    // Any time within the step gives the step's values.
    AnalysisRows within;
    analysis->getValues((step + 0.7) / 60.0, 0.0, 0.0, values, &within);
    EXPECT_TRUE(within == rows) << step;
  }
  // Steps 61 on hold no tone in their windows (1024 samples, 23 ms, past
  // 1 s from step 62).
  for (size_t i = 3; i + 1 < levels.size(); ++i)
    EXPECT_NEAR(levels[i] - levels[i + 1], 7, 1) << "step " << 60 + i;

  std::vector<float> square(kRate);
  for (size_t i = 0; i < square.size(); ++i)
    square[i] = (i / 50) % 2 ? 0.999f : -0.999f;
  auto squared = analyse(square);
  AnalysisValues values;
  AnalysisRows rows;
  squared->getValues(0.5, 0.0, 0.0, values, &rows);
  EXPECT_LE(*std::min_element(rows.wave.begin(), rows.wave.end()), 1);
  EXPECT_GE(*std::max_element(rows.wave.begin(), rows.wave.end()), 254);
  // Step 30's window ends at frame 22050: its newest sample is 22049, in
  // half period 440, which is low; the one before is high.
  EXPECT_LE(rows.wave[511], 1);
  EXPECT_GE(rows.wave[511 - 50], 254);
}

// A tone lands in its band; the levels rise within the attack and fall
// within the release.
TEST_F(MusicAnalysisTest, aToneRaisesItsBandAloneAndTheLevelsFollowWithAttackAndRelease) {
  const struct {
    double hertz;
    int band;  // 0 low, 1 mid, 2 high
  } tones[] = {{80.0, 0}, {1000.0, 1}, {8000.0, 2}};
  for (const auto& t : tones) {
    auto analysis = analyse(tone(t.hertz, 0.9, 3.0, 1.0, 2.0));
    AnalysisValues quiet, loud, later;
    analysis->getValues(0.9, 0.0, 0.0, quiet);
    analysis->getValues(1.0 + 0.05, 0.0, 0.0, loud);
    analysis->getValues(2.0 + MusicAnalysis::kRelease * 4, 0.0, 0.0, later);
    const float bands[3] = {loud.low, loud.mid, loud.high};
    EXPECT_EQ(quiet.level, 0.f) << t.hertz;
    EXPECT_GT(bands[t.band], 0.8f) << t.hertz << " Hz within 50 ms";
    for (int b = 0; b < 3; ++b) {
      if (b == t.band)
        continue;
      EXPECT_LT(bands[b], bands[t.band] - 0.5f) << t.hertz << " Hz in band " << b;
    }
    EXPECT_GT(loud.level, 0.8f) << t.hertz;
    EXPECT_LT(later.level, 0.1f) << t.hertz << " Hz four release times after";
  }
}

// Music made as make_music --beats 120 0.5 writes it: the envelope,
// sampled at 60 fps, peaks within one frame of every beat, whether the
// beats come from the show's tempo or from the onsets found.
TEST_F(MusicAnalysisTest, theBeatEnvelopePeaksWithinAFrameOfEveryBeat) {
  const music::BeatMusic beats{120.0, 0.5, 12.0, music::BeatPattern::CLICK};
  auto analysis = analyse(music::renderBeatMusic(beats), 2);
  for (double beatLength : {0.5, 0.0}) {
    std::vector<float> envelope;
    for (int k = 0; k < 12 * 60; ++k) {
      AnalysisValues values;
      analysis->getValues(k / 60.0, beatLength, 0.5, values);
      envelope.push_back(values.beatEnvelope);
    }
    // Frames where it rises above the frame before.
    std::vector<int> peaks;
    for (size_t k = 1; k + 1 < envelope.size(); ++k)
      if (envelope[k] > envelope[k - 1] + 0.2f && envelope[k] >= envelope[k + 1])
        peaks.push_back(int(k));
    const char* source = beatLength > 0 ? "grid" : "onsets";
    if (beatLength > 0) {
      EXPECT_EQ(peaks.size(), 23u);
    } else {
      // The quiet hats between the beats are onsets too.
      for (int p : peaks) {
        const double half = (p / 60.0 - 0.5) / 0.25;
        EXPECT_NEAR(half, std::round(half), 4.0 / 60 / 0.25) << "onset peak at frame " << p;
      }
    }
    for (int beat = 0; beat < 23; ++beat) {
      const double frame = (0.5 + 0.5 * beat) * 60;
      const auto near = std::find_if(peaks.begin(), peaks.end(), [&](int p) { return std::fabs(p - frame) <= 1.0; });
      EXPECT_NE(near, peaks.end()) << source << ": beat " << beat;
      if (near != peaks.end()) {
        EXPECT_GT(envelope[size_t(*near)], 0.8f) << source << ": beat " << beat;
      }
    }
  }
}

TEST_F(MusicAnalysisTest, musicItCannotDecodeGivesZerosAndSaysWhy) {
  const std::string path = dir.write("notes.ogg", "These are words, not music.\n");
  MusicAnalysis analysis(path);
  ASSERT_TRUE(waitUntilFinished(analysis));
  EXPECT_TRUE(analysis.hasFailed());
  EXPECT_EQ(analysis.getError().rfind("Cannot decode " + path + ": ", 0), 0u) << analysis.getError();
  AnalysisValues values;
  values.level = 0.5f;
  AnalysisRows rows;
  analysis.getValues(0.0, 0.5, 0.0, values, &rows);
  EXPECT_EQ(values.level + values.beatEnvelope, 0.f);
  EXPECT_TRUE(rows == AnalysisRows());
}
