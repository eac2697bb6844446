/*
 * Puts generated sounds and tracker modules into a temporary folder, opens them through
 * SoundDecoder::open and judges the 16-bit output by pitch and level, which survive lossy codecs.
 * twoTones and writeSound make the input, readFrames collects interleaved frames, and measure
 * turns one channel of them into a Signal. A read goes on from where the last read or seek left
 * the decoder, so the order of steps within a test matters. The remaining tests hand open input it
 * has to refuse and expect no decoder.
 */
#include <tovel/sound/SoundDecoder.h>

#include "TempDir.h"
#include "TestModule.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

// One second: 441 Hz in the first half, 882 Hz in the second, at half
// scale; a seek is checked by the pitch it lands on. Channel c carries the
// tone scaled by 1 / (c + 1), so a channel mix-up shows in the level.
std::vector<float> twoTones(int channels, int frames = kRate) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  // Accumulated frame by frame instead of computed from i, so the wave runs on smoothly where the
  // pitch changes; a jump there would be a click that lossy codecs smear.
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    double hz = i < frames / 2 ? 441.0 : 882.0;
    phase += 2 * M_PI * hz / kRate;
    for (int c = 0; c < channels; ++c)
      samples[static_cast<size_t>(i) * channels + c] = static_cast<float>(0.5 * std::sin(phase) / (c + 1));
  }
  return samples;
}

// False when this libsndfile cannot write the format.
bool writeSound(const std::string& path, int format, int channels, const std::vector<float>& samples) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = kRate;
  info.channels = channels;
  info.format = format;
  // Looks at rate, channel count and format together, so all three are set first. A format that
  // passes can still fail in sf_open, hence the second check.
  if (!sf_format_check(&info))
    return false;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
    return false;
  // Counts frames, not samples: 96000 stereo samples are 48000 frames.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(file);
  return true;
}

struct Signal {
  double hz;
  double rms;
};

// Pitch from the rising zero crossings of channel `channel`, and its level.
Signal measure(const std::vector<int16_t>& frames, int channels, int channel, int rate) {
  size_t count = frames.size() / channels;
  int rising = 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    double v = frames[i * channels + channel] / 32768.0;
    sum += v * v;
    // Only the step from below zero to zero or above counts, which gives one count per cycle even
    // when a sample is exactly zero.
    if (i > 0 && frames[(i - 1) * channels + channel] < 0 && frames[i * channels + channel] >= 0)
      ++rising;
  }
  // Half a second of 441 Hz has 220 crossings in 24000 frames: 220 * 48000 / 24000 = 440 Hz. One
  // crossing more or less shifts that by 2 Hz, and by more in a shorter read. Without frames both
  // values are NaN, which fails EXPECT_NEAR.
  return {rising * double(rate) / double(count), std::sqrt(sum / double(count))};
}

// Asks again for the rest after a short read and stops at the first 0. The result is cut to what
// arrived, so its size tells the caller when fewer than `count` frames came.
std::vector<int16_t> readFrames(SoundDecoder& decoder, size_t count) {
  std::vector<int16_t> frames(count * decoder.getChannelCount());
  size_t done = 0;
  while (done < count) {
    size_t got = decoder.read(frames.data() + done * decoder.getChannelCount(), count - done);
    if (got == 0)
      break;
    done += got;
  }
  frames.resize(done * decoder.getChannelCount());
  return frames;
}

struct Format {
  const char* name;
  int format;  // libsndfile format to write; 0: the test module
  int channels;
  int outputChannels;
  bool lossless;
};

const Format kFormats[] = {
    {"wavMono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, true},
    {"wavStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 2, true},
    {"wavFourChannelsMixedToStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 2, true},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 2, true},
    {"oggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 2, false},
    {"oggOpus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 2, false},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 2, false},
};

class SoundDecoderFormats : public ::testing::TestWithParam<Format> {};

// The file is named without a telling suffix: the content alone decides.
TEST_P(SoundDecoderFormats, decodesAndSeeksByContent) {
  const Format& f = GetParam();
  test::TempDir dir;
  std::string path = dir.file("music.dat");
  std::vector<float> written = twoTones(f.channels);
  // Codecs depend on how libsndfile was built, so a missing encoder skips the case instead of
  // failing it.
  if (!writeSound(path, f.format, f.channels, written))
    GTEST_SKIP() << "this libsndfile cannot write " << f.name;

  std::string error;
  // Offset 0 with length 0 takes the whole file. The 44100 must not show in the result: a sound
  // file keeps its own 48000 Hz.
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->getSampleRate(), kRate);
  ASSERT_EQ(decoder->getChannelCount(), f.outputChannels);
  int out = f.outputChannels;

  std::vector<int16_t> first = readFrames(*decoder, kRate / 2);
  ASSERT_EQ(first.size(), size_t(kRate / 2 * out));
  Signal low = measure(first, out, 0, kRate);
  EXPECT_NEAR(low.hz, 441, 8);
  // The channels are in phase, so their amplitudes average directly: (0.5 + 0.167) / 2 = 0.333, an
  // RMS of 0.236. Channel 0 alone would give 0.354, well outside the tolerance.
  double leftLevel = f.channels == 4 ? (0.5 + 0.5 / 3) / 2 : 0.5;  // mean of channels 0 and 2
  EXPECT_NEAR(low.rms, leftLevel / std::sqrt(2.0), 0.04);
  if (f.channels == 2) {  // the right channel keeps its own, lower level
    EXPECT_NEAR(measure(first, out, 1, kRate).rms, 0.25 / std::sqrt(2.0), 0.03);
  }
  if (f.channels == 4) {  // left: mean of channels 0 and 2, right: of 1 and 3
    EXPECT_NEAR(measure(first, out, 1, kRate).rms, (0.25 + 0.125) / 2 / std::sqrt(2.0), 0.03);
  }

  // Frame 36000 is a quarter second into the 882 Hz half, and the 6000 frames read from there stop
  // short of the end. One crossing is worth 8 Hz in so short a read, so 16 allows for two.
  ASSERT_TRUE(decoder->seek(kRate * 3 / 4));
  std::vector<int16_t> second = readFrames(*decoder, kRate / 8);
  EXPECT_NEAR(measure(second, out, 0, kRate).hz, 882, 16);
  // Four channels are left out although the file is lossless: the mix matches no single written
  // sample.
  if (f.lossless && f.channels <= 2) {
    EXPECT_EQ(decoder->getFrameCount(), kRate);
    // i counts interleaved samples, and the odd step visits both channels of a stereo file. Adding
    // i to the written position works only because file and output have equally many channels
    // here.
    for (size_t i = 0; i < second.size(); i += 97) {
      float expected = written[static_cast<size_t>(kRate * 3 / 4) * f.channels + i];
      ASSERT_NEAR(second[i] / 32768.0, expected, 2.0 / 32768) << "sample " << i << " after the seek";
    }
  }

  // Past the end: nothing until a seek back.
  EXPECT_FALSE(decoder->seek(kRate * 2));
  // Room for one frame of the widest output in the table, two channels.
  int16_t frame[2];
  EXPECT_EQ(decoder->read(frame, 1), 0u);
  ASSERT_TRUE(decoder->seek(0));
  EXPECT_EQ(decoder->read(frame, 1), 1u);
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, SoundDecoderFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDecoder, rendersTrackerModulesAtTheGivenRate) {
  test::TempDir dir;
  std::string path = dir.write("song.ogg", test::squareWaveModule());  // a misleading name
  std::string error;
  // Here the 44100 does count: a module has no sample rate of its own and is rendered at the one
  // asked for.
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->getSampleRate(), 44100);
  EXPECT_EQ(decoder->getChannelCount(), 2);
  // 7.68 s are 338688 frames; 441 frames allow 10 ms either way.
  EXPECT_NEAR(decoder->getFrameCount(), 7.68 * 44100, 441);

  std::vector<int16_t> start = readFrames(*decoder, 44100 / 2);
  Signal tone = measure(start, 2, 0, 44100);
  EXPECT_NEAR(tone.hz, 259, 6);
  EXPECT_GT(tone.rms, 0.05);

  ASSERT_TRUE(decoder->seek(5 * 44100));  // the looped note still sounds
  EXPECT_NEAR(measure(readFrames(*decoder, 44100 / 4), 2, 0, 44100).hz, 259, 8);
  EXPECT_FALSE(decoder->seek(10 * 44100));
  int16_t frame[2];
  EXPECT_EQ(decoder->read(frame, 1), 0u);
}

// A sound file inside a larger file, read through an offset and a length.
TEST(SoundDecoder, readsASliceOfAFile) {
  test::TempDir dir;
  std::string inner = dir.file("inner.wav");
  ASSERT_TRUE(writeSound(inner, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, twoTones(1)));
  std::string wav = test::readFile(inner);
  // The padding on both sides shows whether the decoder keeps to the slice: the WAV header is
  // found only at byte 1000.
  std::string path = dir.write("pack.bin", std::string(1000, 'x') + wav + std::string(500, 'y'));

  std::string error;
  auto decoder = SoundDecoder::open(path, 1000, static_cast<int64_t>(wav.size()), 44100, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->getFrameCount(), kRate);
  EXPECT_NEAR(measure(readFrames(*decoder, kRate / 2), 1, 0, kRate).hz, 441, 8);
  // The same slice to the end of the file takes the trailing bytes along,
  // which a WAV reader ignores.
  EXPECT_TRUE(SoundDecoder::open(path, 1000, 0, 44100, error)) << error;
}

struct BadFile {
  const char* name;
  // A std::string because the truncated header contains zero bytes, where a plain C string would
  // end.
  std::string bytes;
  int64_t offset;
  int64_t length;
};

class SoundDecoderRejects : public ::testing::TestWithParam<BadFile> {};

TEST_P(SoundDecoderRejects, withAReason) {
  const BadFile& bad = GetParam();
  test::TempDir dir;
  std::string path = dir.write("music.ogg", bad.bytes);
  std::string error;
  EXPECT_FALSE(SoundDecoder::open(path, bad.offset, bad.length, 44100, error));
  EXPECT_FALSE(error.empty());
}

const BadFile kBadFiles[] = {
    {"empty", "", 0, 0},
    {"text", "This is not music at all, only words.\n", 0, 0},
    {"truncatedWavHeader", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), 0, 0},
    {"negativeOffset", "RIFF", -1, 0},
    {"offsetPastTheEnd", "RIFF", 10, 0},
    {"lengthPastTheEnd", "RIFF", 0, 100},
};

INSTANTIATE_TEST_SUITE_P(, SoundDecoderRejects, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundDecoder, rejectsMissingFilesAndFolders) {
  test::TempDir dir;
  std::string error;
  // The system's own text for a missing file has to come through unchanged.
  EXPECT_FALSE(SoundDecoder::open(dir.file("missing.ogg"), 0, 0, 44100, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(SoundDecoder::open(dir.path(), 0, 0, 44100, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
