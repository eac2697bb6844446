#include <tovel/sound/SoundDecoder.h>

#include "Command.h"
#include "FifoWatchdog.h"
#include "TempDir.h"
#include "TestModule.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using tovel::sound::SoundDecoder;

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
    {"wavMonoOnBothSides", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2, true},
    {"wavStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 2, true},
    {"wavQuadMixedToStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 2, true},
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
  // Debian's libsndfile, which scripts/deps installs, writes every one of
  // these: a failure here is a broken set-up, not a format to pass over.
  ASSERT_TRUE(writeSound(path, f.format, f.channels, written)) << "libsndfile cannot write " << f.name;

  std::string error;
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->getSampleRate(), kRate);
  ASSERT_EQ(decoder->getChannelCount(), f.outputChannels);
  int out = f.outputChannels;

  std::vector<int16_t> first = readFrames(*decoder, kRate / 2);
  ASSERT_EQ(first.size(), size_t(kRate / 2 * out));
  Signal low = measure(first, out, 0, kRate);
  EXPECT_NEAR(low.hz, 441, 8);
  // Quad: front and back left (0 and 2) at 1 and -3 dB, scaled so that
  // the sum cannot clip; likewise on the right (1 and 3).
  const double quad = 1 / (1 + M_SQRT1_2);
  double leftLevel = f.channels == 4 ? (0.5 + M_SQRT1_2 * 0.5 / 3) * quad : 0.5;
  EXPECT_NEAR(low.rms, leftLevel / std::sqrt(2.0), 0.01);
  if (f.channels == 1) {  // the same samples on both sides
    for (size_t i = 0; i < first.size(); i += 2)
      ASSERT_EQ(first[i], first[i + 1]) << "frame " << i / 2;
  }
  if (f.channels == 2) {  // the right channel keeps its own, lower level
    EXPECT_NEAR(measure(first, out, 1, kRate).rms, 0.25 / std::sqrt(2.0), 0.01);
  }
  if (f.channels == 4) {
    EXPECT_NEAR(measure(first, out, 1, kRate).rms, (0.25 + M_SQRT1_2 * 0.125) * quad / std::sqrt(2.0), 0.01);
  }

  ASSERT_TRUE(decoder->seek(kRate * 3 / 4));
  std::vector<int16_t> second = readFrames(*decoder, kRate / 8);
  EXPECT_NEAR(measure(second, out, 0, kRate).hz, 882, 16);
  if (f.lossless && f.channels <= 2) {
    EXPECT_EQ(decoder->getFrameCount(), kRate);
    for (size_t i = 0; i < second.size(); i += 97) {
      float expected = written[static_cast<size_t>(kRate * 3 / 4) * f.channels + i / (3 - f.channels)];
      ASSERT_NEAR(second[i] / 32768.0, expected, 2.0 / 32768) << "sample " << i << " after the seek";
    }
  }

  // Past the end: nothing until a seek back.
  EXPECT_FALSE(decoder->seek(kRate * 2));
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
  std::string path = dir.write("pack.bin", std::string(1000, 'x') + wav + std::string(500, 'y'));

  std::string error;
  auto decoder = SoundDecoder::open(path, 1000, static_cast<int64_t>(wav.size()), 44100, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->getFrameCount(), kRate);
  EXPECT_NEAR(measure(readFrames(*decoder, kRate / 2), 2, 0, kRate).hz, 441, 8);
  // The same slice to the end of the file takes the trailing bytes along,
  // which a WAV reader ignores.
  EXPECT_TRUE(SoundDecoder::open(path, 1000, 0, 44100, error)) << error;
}

struct BadFile {
  const char* name;
  std::string bytes;
  int64_t offset;
  int64_t length;
  bool readByAll;  // each library tried it and says why not
};

class SoundDecoderRejects : public ::testing::TestWithParam<BadFile> {};

TEST_P(SoundDecoderRejects, withAReason) {
  const BadFile& bad = GetParam();
  test::TempDir dir;
  std::string path = dir.write("music.ogg", bad.bytes);
  std::string error;
  EXPECT_FALSE(SoundDecoder::open(path, bad.offset, bad.length, 44100, error));
  EXPECT_FALSE(error.empty());
  if (bad.readByAll) {
    EXPECT_EQ(error.find("libsndfile: "), 0u) << error;
    EXPECT_NE(error.find("; libopenmpt: "), std::string::npos) << error;
    EXPECT_NE(error.find("; FFmpeg: "), std::string::npos) << error;
    EXPECT_EQ(error.find(": ;"), std::string::npos) << "a reason is missing: " << error;
    EXPECT_NE(error.back(), ' ') << error;
  }
}

const BadFile kBadFiles[] = {
    {"empty", "", 0, 0, true},
    {"text", "This is not music at all, only words.\n", 0, 0, true},
    {"truncatedWavHeader", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), 0, 0, true},
    {"mp4HeaderOnly", std::string("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24), 0, 0, true},
    {"negativeOffset", "RIFF", -1, 0, false},
    {"offsetPastTheEnd", "RIFF", 10, 0, false},
    {"lengthPastTheEnd", "RIFF", 0, 100, false},
};

INSTANTIATE_TEST_SUITE_P(, SoundDecoderRejects, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotAFile {
  const char* name;
  const char* error;
};

const NotAFile kNotFiles[] = {
    {"missing", "No such file or directory"},
    {"folder", "it is a folder, not a file"},
    {"fifo", "it is not a regular file"},
    {"device", "it is not a regular file"},
};

class SoundDecoderRefuses : public ::testing::TestWithParam<NotAFile> {};

// Only regular files are music: opening a FIFO would wait for a writer for
// ever, and a device may never end.
TEST_P(SoundDecoderRefuses, whatIsNoRegularFileAtOnce) {
  test::TempDir dir;
  const std::string name = GetParam().name;
  std::string path = name == "folder" ? dir.path() : name == "device" ? "/dev/zero" : dir.file("music.ogg");
  std::string fifo = dir.file("unused");
  if (name == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    fifo = path;
  }
  std::string error;
  test::finishesWithin(fifo, [&] { EXPECT_FALSE(SoundDecoder::open(path, 0, 0, 44100, error)); });
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(, SoundDecoderRefuses, ::testing::ValuesIn(kNotFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The first half of an Ogg Vorbis file: libsndfile cannot find its end and
// gives its length as the largest count there is.
TEST(SoundDecoder, saysItCannotTellTheLengthOfATruncatedOgg) {
  test::TempDir dir;
  std::string whole = dir.file("whole.ogg");
  ASSERT_TRUE(writeSound(whole, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, twoTones(2, 4 * kRate)));
  std::string bytes = test::readFile(whole);
  std::string path = dir.write("half.ogg", bytes.substr(0, bytes.size() / 2));
  std::string error;
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->getFrameCount(), -1);
  std::vector<int16_t> frames = readFrames(*decoder, 8 * kRate);
  EXPECT_GT(frames.size() / 2, size_t(kRate)) << "the half that is there plays";
  EXPECT_LT(frames.size() / 2, size_t(3 * kRate));
}

// The speakers of a 5.1 file in the order WAV and FLAC keep them, and where
// Vorbis puts each of them.
struct Speaker {
  const char* name;
  int wavChannel, vorbisChannel;
  double left, right;  // the level heard, as a share of the channel's
};

// The standard downmix: the front sides at full level, the centre and the
// surrounds at -3 dB, the LFE left out, all scaled by the largest sum of a
// side (1 + 2 x 0.707) so that nothing can clip.
constexpr double kSide = 1 / (1 + 2 * M_SQRT1_2);
constexpr double kCentre = M_SQRT1_2 * kSide;
const Speaker kSpeakers[] = {
    {"frontLeft", 0, 0, kSide, 0},       {"frontRight", 1, 2, 0, kSide},
    {"centre", 2, 1, kCentre, kCentre}, {"lfe", 3, 5, 0, 0},
    {"backLeft", 4, 3, kCentre, 0},      {"backRight", 5, 4, 0, kCentre},
};

struct SurroundFormat {
  const char* name;
  int format;
  double tolerance;  // of a level
};

const SurroundFormat kSurroundFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.002},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.002},
    {"oggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.02},
};

class SoundDecoderDownmix : public ::testing::TestWithParam<SurroundFormat> {};

// A tone on one speaker at a time, the others silent.
TEST_P(SoundDecoderDownmix, putsEachSpeakerOfFivePointOneWhereItBelongs) {
  const SurroundFormat& f = GetParam();
  const bool vorbis = (f.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
  test::TempDir dir;
  for (const Speaker& speaker : kSpeakers) {
    SCOPED_TRACE(speaker.name);
    std::vector<float> tone = twoTones(1);
    std::vector<float> samples(tone.size() * 6, 0.f);
    const int channel = vorbis ? speaker.vorbisChannel : speaker.wavChannel;
    for (size_t i = 0; i < tone.size(); ++i)
      samples[i * 6 + size_t(channel)] = tone[i];
    std::string path = dir.file(std::string(speaker.name) + ".snd");
    ASSERT_TRUE(writeSound(path, f.format, 6, samples));
    std::string error;
    auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
    ASSERT_TRUE(decoder) << error;
    ASSERT_EQ(decoder->getChannelCount(), 2);
    std::vector<int16_t> frames = readFrames(*decoder, kRate / 2);
    const double level = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(measure(frames, 2, 0, kRate).rms / level, speaker.left, f.tolerance / level);
    EXPECT_NEAR(measure(frames, 2, 1, kRate).rms / level, speaker.right, f.tolerance / level);
  }
}

INSTANTIATE_TEST_SUITE_P(, SoundDecoderDownmix, ::testing::ValuesIn(kSurroundFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Four seconds of a rising sweep, which no shift maps onto itself.
std::vector<float> sweep(int channels) {
  const int frames = 4 * kRate;
  std::vector<float> samples(size_t(frames) * size_t(channels));
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    phase += 2 * M_PI * (200.0 + 3800.0 * i / frames) / kRate;
    for (int c = 0; c < channels; ++c)
      samples[size_t(i) * size_t(channels) + size_t(c)] = float(0.4 * std::sin(phase + c));
  }
  return samples;
}

// The shift, in frames within ±`range`, that best lays `part` (left
// channel) onto `whole` from frame `at` on.
long bestShift(const std::vector<int16_t>& whole, const std::vector<int16_t>& part, long at, long range) {
  long best = 0;
  double bestError = 1e300;
  const long frames = long(whole.size() / 2), count = long(part.size() / 2);
  for (long shift = -range; shift <= range; ++shift) {
    if (at + shift < 0 || at + shift + count > frames)
      continue;
    double error = 0;
    for (long i = 0; i < count && error < bestError; ++i) {
      double d = double(part[2 * i]) - whole[2 * (at + shift + i)];
      error += d * d;
    }
    if (error < bestError) {
      bestError = error;
      best = shift;
    }
  }
  return best;
}

struct SeekFormat {
  const char* name;
  int format;  // 0: a tracker module
};

const SeekFormat kSeekFormats[] = {
    {"module", 0},
    {"oggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"oggOpus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

class SoundDecoderSeeks : public ::testing::TestWithParam<SeekFormat> {};

// Decoding from a time gives what decoding from 0 gives there, within one
// frame: forwards, back again (for a module, into rows it has seen) and
// mid-row.
TEST_P(SoundDecoderSeeks, landOnTheFrame) {
  const SeekFormat& f = GetParam();
  test::TempDir dir;
  std::string path = dir.file("music");
  if (f.format == 0)
    path = dir.write("music", test::melodyModule());
  else
    ASSERT_TRUE(writeSound(path, f.format, 2, sweep(2))) << "libsndfile cannot write " << f.name;
  std::string error;
  auto whole = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(whole) << error;
  const int rate = whole->getSampleRate();
  std::vector<int16_t> fromStart = readFrames(*whole, size_t(4 * rate));

  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  for (double seconds : {3.1, 1.0, 1.05, 2.37, 0.0, 3.3}) {
    SCOPED_TRACE(seconds);
    const long frame = std::lround(seconds * rate);
    ASSERT_TRUE(decoder->seek(frame));
    std::vector<int16_t> part = readFrames(*decoder, 2048);
    ASSERT_EQ(part.size(), 4096u);
    // A row of the module is 0.118 s: a search over 0.15 s sees it.
    EXPECT_LE(std::abs(bestShift(fromStart, part, frame, long(0.15 * rate))), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(, SoundDecoderSeeks, ::testing::ValuesIn(kSeekFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Formats FFmpeg reads and libsndfile does not, written by the ffmpeg
// program from one of its generated signals.
struct MediaFormat {
  const char* name;
  const char* suffix;  // tells ffmpeg the container; the decoder ignores it
  const char* encoder;  // and its options
  int rate;
  // Of a sample after a seek, against decoding from 0: the decoders'
  // float rounding, and Opus's energy prediction, which settles within
  // the second decoded before the frame. (AAC is written without noise
  // substitution, whose noise differs with where decoding started.)
  int tolerance;
};

const MediaFormat kMediaFormats[] = {
    {"m4aAac", "m4a", "aac -aac_pns 0", 44100, 1},
    {"adtsAac", "aac", "aac -aac_pns 0", 48000, 1},
    {"webmOpus", "webm", "libopus", 48000, 2},
    {"matroskaOpus", "mka", "libopus", 48000, 2},
    {"mp4Opus", "mp4", "libopus", 48000, 2},
    {"wma", "wma", "wmav2", 44100, 0},
};

// Writes `seconds` of the lavfi source `source` (a filter graph of one
// sine or an expression) with `encoder`, at the format's rate.
std::string writeWithFFmpeg(const test::TempDir& dir, const MediaFormat& f, const std::string& source,
                            double seconds) {
  std::string path = dir.file(std::string("music.") + f.suffix);
  int status = -1;
  std::string output = test::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i " + test::shellQuote(source) +
                                        " -t " + std::to_string(seconds) + " -ar " + std::to_string(f.rate) +
                                        " -c:a " + f.encoder + " -b:a 128k " + test::shellQuote(path) + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << output;
  return path;
}

class SoundDecoderMedia : public ::testing::TestWithParam<MediaFormat> {};

// The sine's pitch and the file's length, both from the decoded samples;
// a mono file on both sides alike.
TEST_P(SoundDecoderMedia, decodesTheLengthAndPitchWritten) {
  const MediaFormat& f = GetParam();
  test::TempDir dir;
  std::string path = writeWithFFmpeg(dir, f, "sine=frequency=441:sample_rate=" + std::to_string(f.rate), 3.0);
  std::string error;
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  ASSERT_EQ(decoder->getSampleRate(), f.rate);
  ASSERT_EQ(decoder->getChannelCount(), 2);
  std::vector<int16_t> all = readFrames(*decoder, size_t(10 * f.rate));
  const size_t frames = all.size() / 2;
  // Encoders round to whole packets (of up to 2048 frames): the WMA one
  // drops the last part one, the others pad it.
  EXPECT_NEAR(double(frames), 3.0 * f.rate, 2048.0);
  if (decoder->getFrameCount() >= 0) {
    EXPECT_NEAR(double(decoder->getFrameCount()), double(frames), 2048.0);
  }
  for (size_t i = 0; i < all.size(); i += 2)
    ASSERT_EQ(all[i], all[i + 1]) << "frame " << i / 2;
  // A quarter of a second in the middle, off the encoder's ramps.
  std::vector<int16_t> middle(all.begin() + std::ptrdiff_t(2 * f.rate), all.begin() + std::ptrdiff_t(2 * f.rate + f.rate / 2));
  Signal tone = measure(middle, 2, 0, f.rate);
  EXPECT_NEAR(tone.hz, 441, 5);
  EXPECT_NEAR(tone.rms, 0.125 / std::sqrt(2.0), 0.02);  // lavfi's sine is at 1/8 of full scale
}

// Seeking to a frame gives the samples that decoding from 0 gives there:
// a rising stereo sweep, so that a frame too early or too late differs by
// far more than the codec's rounding, tried forwards, backwards, near the
// start, within the preroll, and at the last frames.
TEST_P(SoundDecoderMedia, seeksToTheExactFrame) {
  const MediaFormat& f = GetParam();
  test::TempDir dir;
  std::string path =
      writeWithFFmpeg(dir, f, "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.4*sin(2*PI*(200+300*t)*t+1):s=" + std::to_string(f.rate), 5.0);
  std::string error;
  auto whole = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(whole) << error;
  std::vector<int16_t> fromStart = readFrames(*whole, size_t(10 * f.rate));
  const long total = long(fromStart.size() / 2);
  ASSERT_GT(total, long(4.9 * f.rate));

  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  ASSERT_TRUE(decoder) << error;
  for (double seconds : {3.1, 1.0, 1.05, 4.37, 0.0, 0.3, 2.0, 1.999, 3.2, 4.9}) {
    SCOPED_TRACE(seconds);
    const long frame = std::lround(seconds * f.rate) + 7;
    ASSERT_TRUE(decoder->seek(frame));
    std::vector<int16_t> part = readFrames(*decoder, 4096);
    ASSERT_EQ(long(part.size() / 2), std::min(4096L, total - frame));
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < part.size(); ++i) {
      const int d = std::abs(int(part[i]) - fromStart[size_t(2 * frame) + i]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    EXPECT_LE(worst, f.tolerance) << "at frame " << frame + long(at / 2) << " of " << total;
  }
  // Past the end: nothing until a seek back.
  EXPECT_FALSE(decoder->seek(total + 5 * f.rate));
  int16_t frame[2];
  EXPECT_EQ(decoder->read(frame, 1), 0u);
  ASSERT_TRUE(decoder->seek(10));
  EXPECT_EQ(decoder->read(frame, 1), 1u);
  EXPECT_EQ(frame[0], fromStart[20]);
}

INSTANTIATE_TEST_SUITE_P(, SoundDecoderMedia, ::testing::ValuesIn(kMediaFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged and lying files: each is refused with FFmpeg's reason or plays
// what it holds and ends, within a bound; none crashes or waits.
struct DamagedMedia {
  const char* name;
  bool indexFirst;  // the MP4 index before the samples (ffmpeg's faststart)
  std::string (*damage)(std::string bytes);
  bool opens;
  double minSeconds, maxSeconds;  // what plays
};

// The 32-bit word `offset` bytes into the first box `box`.
std::string patchBox(std::string bytes, const char* box, size_t offset, uint32_t value) {
  size_t at = bytes.find(box);
  if (at == std::string::npos || at + offset + 4 > bytes.size())
    return "";
  for (int i = 0; i < 4; ++i)
    bytes[at + offset + size_t(i)] = char(value >> (24 - 8 * i));
  return bytes;
}

const DamagedMedia kDamagedMedia[] = {
    {"truncatedBeforeItsIndex", false, [](std::string b) { return b.substr(0, b.size() / 2); }, false, 0, 0},
    {"truncatedAfterItsIndex", true, [](std::string b) { return b.substr(0, b.size() / 2); }, true, 1.0, 3.0},
    // The movie's and the track's length at 2^32 - 1 ticks: 27 hours.
    {"claimingAHugeDuration", true,
     [](std::string b) { return patchBox(patchBox(b, "mvhd", 20, 0xffffffffu), "mdhd", 20, 0xffffffffu); }, true, 3.9,
     4.1},
    {"garbageInTheSecondHalf", true,
     [](std::string b) {
       uint32_t state = 1;
       for (size_t i = (b.find("mdat") + b.size()) / 2; i < b.size(); ++i) {
         state = state * 1664525u + 1013904223u;
         b[i] = char(state >> 24);
       }
       return b;
     },
     true, 1.5, 4.1},
    {"claimingTwoBillionSamples", true,
     [](std::string b) { return patchBox(b, "stsz", 12, 0x7fffffffu); }, false, 0, 0},
};

class SoundDecoderDamagedMedia : public ::testing::TestWithParam<DamagedMedia> {};

TEST_P(SoundDecoderDamagedMedia, isRefusedOrPlaysWhatItHolds) {
  const DamagedMedia& d = GetParam();
  test::TempDir dir;
  const std::string written = dir.file("whole.m4a");
  int status = -1;
  std::string output = test::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=441 -t 4 -c:a aac " +
                                            std::string(d.indexFirst ? "-movflags +faststart " : "") +
                                            test::shellQuote(written) + " 2>&1",
                                        &status);
  ASSERT_EQ(status, 0) << output;
  const std::string bytes = d.damage(test::readFile(written));
  ASSERT_FALSE(bytes.empty()) << "the file lacks the box to damage";
  std::string path = dir.write("damaged.m4a", bytes);
  std::string error;
  auto decoder = SoundDecoder::open(path, 0, 0, 44100, error);
  if (!d.opens) {
    EXPECT_FALSE(decoder);
    EXPECT_NE(error.find("; FFmpeg: "), std::string::npos) << error;
    return;
  }
  ASSERT_TRUE(decoder) << error;
  const int rate = decoder->getSampleRate();
  EXPECT_LE(decoder->getFrameCount(), int64_t(24) * 3600 * rate) << "a claim beyond a day is no length";
  const double played = double(readFrames(*decoder, size_t(60 * rate)).size() / 2) / rate;
  EXPECT_GE(played, d.minSeconds);
  EXPECT_LE(played, d.maxSeconds);
  // Seeks into what is missing or claimed end the music.
  for (double seconds : {3600.0, 3.9, 0.5}) {
    SCOPED_TRACE(seconds);
    const bool landed = decoder->seek(std::llround(seconds * rate));
    int16_t frame[2];
    if (seconds > d.maxSeconds) {
      EXPECT_EQ(landed ? decoder->read(frame, 1) : 0u, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, SoundDecoderDamagedMedia, ::testing::ValuesIn(kDamagedMedia),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
