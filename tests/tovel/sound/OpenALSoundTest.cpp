// The real sound layer against real output. OpenAL picks its backend and
// reads its configuration once per process, so every test here runs its
// body in a fresh process of this program with the backend it needs: the
// "wave" backend, which records what would be played into a WAV file in
// real time, or backends that find no device.
#include <tovel/sound/OpenALSound.h>
#include <tovel/sound/Sound.h>
#include <tovel/sound/SoundDecoder.h>

#include "Command.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace sound = tovel::sound;

namespace {

constexpr const char* kChildVariable = "TOVEL_SOUND_TEST_DIR";
constexpr int kRate = 44100;

struct Child {
  int status = -1;
  std::string output;
};

// Runs the current test again in a new process of this program. `env`
// adds variables to the environment, or removes those given no value.
Child rerunCurrentTest(const std::vector<std::pair<std::string, std::string>>& env) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    std::string variable = *e;
    bool replaced = false;
    for (auto& [name, value] : env)
      replaced = replaced || variable.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced)
      variables.push_back(variable);
  }
  for (auto& [name, value] : env)
    if (!value.empty())
      variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& v : variables)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {program.data(), filter.data(), nullptr};

  Child child;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  char chunk[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
    child.output.append(chunk, static_cast<size_t>(got));
  close(pipeEnds[0]);
  if (spawned == 0 && waitpid(pid, &child.status, 0) == pid && WIFEXITED(child.status))
    child.status = WEXITSTATUS(child.status);
  return child;
}

// In the test's own process: runs the test body in a child whose OpenAL
// uses `drivers` with the configuration `config` (wave output goes to
// dir/out.wav), checks that it passed, and returns true. In the child:
// returns false and the body runs there.
bool ranInChildProcess(const std::string& drivers, const std::string& config,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
  if (std::getenv(kChildVariable))
    return false;
  test::TempDir dir;
  std::string file = dir.write("alsoft.conf", config + "\n[wave]\nfile=" + dir.file("out.wav") + "\n");
  env.push_back({kChildVariable, dir.path()});
  env.push_back({"ALSOFT_CONF", file});
  env.push_back({"ALSOFT_DRIVERS", drivers});
  env.push_back({"ALSOFT_LOGLEVEL", ""});  // the layer must quieten OpenAL itself
  Child child = rerunCurrentTest(env);
  EXPECT_EQ(child.status, 0) << child.output;
  return true;
}

std::string childFile(const char* name) {
  return std::string(std::getenv(kChildVariable)) + "/" + name;
}

// Float output, no limiter and no dither: the recording holds exactly the
// samples that were played.
constexpr const char* kWaveConfig =
    "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=float32\n"
    "output-limiter=false\ndither=false\n";

// Three seconds of stereo whose samples say where they are: the left
// channel climbs from 0.05 to 0.95, the right one is its negative.
constexpr int kRampFrames = 3 * kRate;

std::string writeRamp() {
  std::string path = childFile("ramp.wav");
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::vector<float> samples(2 * kRampFrames);
  for (int i = 0; i < kRampFrames; ++i) {
    samples[2 * i] = 0.05f + 0.9f * static_cast<float>(i) / kRampFrames;
    samples[2 * i + 1] = -samples[2 * i];
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_writef_float(file, samples.data(), kRampFrames);
  sf_close(file);
  return path;
}

// A stretch of the recording where the ramp plays on without a break.
struct Stretch {
  double start;     // seconds into the recording
  double end;
  double from;      // seconds into the ramp
  double to;
};

// Cuts the recording into runs. Between runs lies silence (a pause or the
// end) or a jump of the position (a seek). Runs shorter than 5 ms (the
// fades OpenAL puts at a start) are dropped.
std::vector<Stretch> readStretches(const std::string& path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_TRUE(file) << "no recording: " << sf_strerror(nullptr);
  if (!file)
    return {};
  EXPECT_EQ(info.channels, 2);
  std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);

  std::vector<Stretch> runs;
  bool open = false;
  Stretch run{};
  double previous = 0;
  double rate = info.samplerate;
  auto finish = [&](size_t end) {
    run.end = double(end) / rate;
    run.to = previous / kRate;
    if (run.end - run.start >= 0.005)
      runs.push_back(run);
    open = false;
  };
  size_t frames = samples.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    float left = samples[2 * i], right = samples[2 * i + 1];
    bool sounding = left > 0.02f && std::fabs(left + right) < 0.01f;
    double position = (left - 0.05) / 0.9 * kRampFrames;
    if (open && (!sounding || std::fabs(position - previous - 1) > 20))
      finish(i);
    if (sounding && !open) {
      open = true;
      run.start = double(i) / rate;
      run.from = position / kRate;
    }
    previous = position;
  }
  if (open)
    finish(frames);
  // A short silence after which the position simply goes on is the output
  // running dry on a loaded machine, not a pause: one stretch.
  std::vector<Stretch> merged;
  for (const Stretch& r : runs) {
    if (!merged.empty() && r.start - merged.back().end < 0.15 && std::fabs(r.from - merged.back().to) < 0.002) {
      merged.back().end = r.end;
      merged.back().to = r.to;
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::string describe(const std::vector<Stretch>& runs) {
  std::string text;
  for (auto& r : runs)
    text += "  recording " + std::to_string(r.start) + ".." + std::to_string(r.end) + " s plays " +
            std::to_string(r.from) + ".." + std::to_string(r.to) + " s\n";
  return text;
}

// The recording while it grows. The wave output writes what it plays in
// real time, so the frames on disk are what has been played so far (less
// the little the file buffer holds back). Tests wait on it rather than on
// the wall clock: on a loaded machine the output falls behind a sleep.
class Recording {
public:
  // Re-reads the file; the frame count afterwards.
  std::size_t update() {
    std::ifstream in(childFile("out.wav"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The data chunk's size is written at the end: until then take all
    // whole frames after its header.
    std::size_t data = bytes.find("data");
    samples.clear();
    if (data == std::string::npos || data > 128)
      return 0;
    std::size_t first = data + 8;
    std::size_t count = bytes.size() > first ? (bytes.size() - first) / 8 * 2 : 0;
    samples.resize(count);
    if (count)
      std::memcpy(samples.data(), bytes.data() + first, count * sizeof(float));
    return frames();
  }
  std::size_t frames() const { return samples.size() / 2; }
  bool sounding(std::size_t f) const {
    return samples[2 * f] > 0.02f && std::fabs(samples[2 * f] + samples[2 * f + 1]) < 0.01f;
  }
  // Seconds into the ramp.
  double position(std::size_t f) const { return (samples[2 * f] - 0.05) / 0.9 * kRampFrames / kRate; }

  // Polls until `done` holds for the recording, for at most 20 seconds.
  template <typename Done>
  bool waitUntil(Done done) {
    for (int i = 0; i < 4000; ++i) {
      update();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits until, after frame `since`, the ramp has been heard at `from`
  // (within 50 ms; anywhere when negative) and later on at `to` or beyond.
  bool waitForPlayed(std::size_t since, double from, double to) {
    return waitUntil([&] {
      std::size_t f = since;
      while (from >= 0 && f < frames() && !(sounding(f) && std::fabs(position(f) - from) < 0.05))
        ++f;
      for (; f < frames(); ++f)
        if (sounding(f) && position(f) >= to)
          return true;
      return false;
    });
  }
  // Waits until the last `seconds` of the recording are silent.
  bool waitForSilence(double seconds) {
    const std::size_t span = std::size_t(seconds * kRate);
    return waitUntil([&] {
      if (frames() < span)
        return false;
      for (std::size_t f = frames() - span; f < frames(); ++f)
        if (sounding(f))
          return false;
      return true;
    });
  }
  // The furthest point of the ramp heard; -1 when none was. (Fades make
  // the ramp sound nearer its start than it is, never further.)
  double furthestPosition() const {
    double furthest = -1;
    for (std::size_t f = 0; f < frames(); ++f)
      if (sounding(f))
        furthest = std::max(furthest, position(f));
    return furthest;
  }

private:
  std::vector<float> samples;
};

}  // namespace

TEST(OpenALSound, pauseKeepsThePositionAndSeekMovesIt) {
  if (ranInChildProcess("wave", kWaveConfig))
    return;
  sound::InstalledOpenALSound real;
  std::string ramp = writeRamp();
  ASSERT_TRUE(sound::init(44100, 32, sound::kInitGlobalFocus));
  sound::SoundStream* stream = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  ASSERT_TRUE(stream);
  Recording recording;
  std::size_t mark = recording.update();
  int channel = sound::playStream(sound::kAnyChannel, stream);
  ASSERT_EQ(channel, 0);
  ASSERT_TRUE(recording.waitForPlayed(mark, 0.0, 0.4)) << "plays from the start";
  EXPECT_TRUE(sound::setPaused(channel, true));
  ASSERT_TRUE(recording.waitForSilence(0.3)) << "pauses";
  const double stopped = recording.furthestPosition();
  mark = recording.frames();
  EXPECT_TRUE(sound::setPaused(channel, false));
  ASSERT_TRUE(recording.waitForPlayed(mark, -1, stopped + 0.3)) << "plays on from " << stopped;
  mark = recording.update();
  EXPECT_TRUE(sound::setStreamTime(stream, 2000));
  ASSERT_TRUE(recording.waitForPlayed(mark, 2.0, 2.3)) << "seeks";
  EXPECT_TRUE(sound::stopStream(stream));
  EXPECT_TRUE(sound::closeStream(stream));
  sound::close();

  std::vector<Stretch> runs = readStretches(childFile("out.wav"));
  ASSERT_EQ(runs.size(), 3u) << describe(runs);
  EXPECT_NEAR(runs[0].from, 0, 0.01) << describe(runs);
  EXPECT_GT(runs[0].to - runs[0].from, 0.3) << describe(runs);
  // Silent while paused, then on from where it stopped.
  EXPECT_GT(runs[1].start - runs[0].end, 0.2) << describe(runs);
  EXPECT_NEAR(runs[1].from, runs[0].to, 0.002) << describe(runs);
  // The seek jumps to 2 s with no gap.
  EXPECT_NEAR(runs[2].from, 2.0, 0.01) << describe(runs);
  EXPECT_LT(runs[2].start - runs[1].end, 0.01) << describe(runs);
  EXPECT_GT(runs[2].to - runs[2].from, 0.2) << describe(runs);
}

// Where the stream is heard, as the device tells it, against what it
// recorded: counted on past the buffers already played and taken off the
// queue (six of 23 ms are queued at a time), never back while playing,
// standing still while paused, from a seek's time after it, and nothing
// once the music has played out, was seeked past or stopped.
TEST(OpenALSound, tellsWhereTheStreamIsHeard) {
  if (ranInChildProcess("wave", kWaveConfig))
    return;
  sound::InstalledOpenALSound real;
  std::string ramp = writeRamp();
  ASSERT_TRUE(sound::init(44100, 32, sound::kInitGlobalFocus));
  sound::SoundStream* stream = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  ASSERT_TRUE(stream);
  double position = -1;
  EXPECT_FALSE(sound::getStreamPosition(stream, position)) << "not on a channel";
  EXPECT_FALSE(sound::getStreamPosition(nullptr, position));
  EXPECT_EQ(position, -1);

  Recording recording;
  std::size_t mark = recording.update();
  int channel = sound::playStream(sound::kAnyChannel, stream);
  ASSERT_EQ(channel, 0);
  ASSERT_TRUE(recording.waitForPlayed(mark, 0.0, 1.0));
  // The recording holds what was mixed, the heard position lags it by the
  // device's latency (47 ms) and a mixing step at most.
  ASSERT_TRUE(sound::getStreamPosition(stream, position));
  recording.update();
  double recorded = recording.furthestPosition();
  std::printf("heard %.4f s, recorded up to %.4f s\n", position, recorded);
  EXPECT_GT(position, recorded - 0.12);
  EXPECT_LT(position, recorded + 0.03);

  const double start = position;
  double previous = position;
  int readings = 0, backwards = 0;
  while (position < start + 0.3 && readings < 100000) {
    ASSERT_TRUE(sound::getStreamPosition(stream, position));
    backwards += position < previous;
    previous = std::max(previous, position);
    ++readings;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(backwards, 0) << "of " << readings << " readings";

  EXPECT_TRUE(sound::setPaused(channel, true));
  ASSERT_TRUE(recording.waitForSilence(0.1));
  double paused = -1, later = -1;
  ASSERT_TRUE(sound::getStreamPosition(stream, paused));
  mark = recording.frames();
  ASSERT_TRUE(recording.waitUntil([&] { return recording.frames() > mark + kRate / 5; }));
  ASSERT_TRUE(sound::getStreamPosition(stream, later));
  EXPECT_EQ(later, paused);
  EXPECT_GT(paused, 1.2);

  EXPECT_TRUE(sound::setPaused(channel, false));
  EXPECT_TRUE(sound::setStreamTime(stream, 2000));
  ASSERT_TRUE(sound::getStreamPosition(stream, position));
  EXPECT_GT(position, 2.0 - 0.1) << "the device's latency before the seek is heard";
  EXPECT_LE(position, 2.0);
  mark = recording.update();
  ASSERT_TRUE(recording.waitForPlayed(mark, 2.0, 2.5));
  ASSERT_TRUE(sound::getStreamPosition(stream, position));
  EXPECT_GT(position, 2.3);

  // The ramp ends at 3 s.
  ASSERT_TRUE(recording.waitUntil([&] { return !sound::getStreamPosition(stream, position); }));
  EXPECT_TRUE(recording.waitForSilence(0.01)) << "told ended while the music still sounded";
  sound::setStreamTime(stream, 1000);
  EXPECT_TRUE(sound::getStreamPosition(stream, position)) << "seeked back into the music";
  sound::setStreamTime(stream, 10000);
  EXPECT_FALSE(sound::getStreamPosition(stream, position)) << "seeked past the end";
  sound::setStreamTime(stream, 500);
  EXPECT_TRUE(sound::stopStream(stream));
  EXPECT_FALSE(sound::getStreamPosition(stream, position)) << "stopped";
  sound::close();
}

// Negative times play from 0; past the end is silence that a seek back
// ends; a seek while paused takes effect on resume.
TEST(OpenALSound, seeksOutsideTheMusicAndWhilePaused) {
  if (ranInChildProcess("wave", kWaveConfig))
    return;
  sound::InstalledOpenALSound real;
  std::string ramp = writeRamp();
  ASSERT_TRUE(sound::init(44100, 32, sound::kInitGlobalFocus));
  sound::SoundStream* stream = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  ASSERT_TRUE(stream);
  Recording recording;
  std::size_t mark = recording.update();
  int channel = sound::playStream(sound::kAnyChannel, stream);
  ASSERT_TRUE(recording.waitForPlayed(mark, 0.0, 0.25));
  mark = recording.update();
  sound::setStreamTime(stream, -600);
  ASSERT_TRUE(recording.waitForPlayed(mark, 0.0, 0.25)) << "back to the start";
  sound::setStreamTime(stream, 10000);
  ASSERT_TRUE(recording.waitForSilence(0.25)) << "silent past the end";
  mark = recording.frames();
  sound::setStreamTime(stream, 1000);
  ASSERT_TRUE(recording.waitForPlayed(mark, 1.0, 1.25)) << "back into the music";
  sound::setPaused(channel, true);
  sound::setStreamTime(stream, 1500);
  ASSERT_TRUE(recording.waitForSilence(0.25)) << "paused";
  mark = recording.frames();
  sound::setPaused(channel, false);
  ASSERT_TRUE(recording.waitForPlayed(mark, 1.5, 1.75)) << "resumes where the seek went";
  sound::close();  // closes the stream too

  std::vector<Stretch> runs = readStretches(childFile("out.wav"));
  ASSERT_EQ(runs.size(), 4u) << describe(runs);
  EXPECT_NEAR(runs[0].from, 0, 0.01) << describe(runs);
  EXPECT_NEAR(runs[1].from, 0, 0.01) << describe(runs);
  EXPECT_GT(runs[1].to, 0.15) << describe(runs);
  EXPECT_GT(runs[2].start - runs[1].end, 0.15) << describe(runs);
  EXPECT_NEAR(runs[2].from, 1.0, 0.01) << describe(runs);
  EXPECT_GT(runs[3].start - runs[2].end, 0.15) << describe(runs);
  EXPECT_NEAR(runs[3].from, 1.5, 0.01) << describe(runs);
}

// Mono music is heard on each side at the level of the track a render
// writes (the decoder's frames), not through OpenAL's panning of a mono
// source (-4.5 dB a side).
TEST(OpenALSound, playsMonoAtTheLevelOfTheRender) {
  if (ranInChildProcess("wave", kWaveConfig))
    return;
  sound::InstalledOpenALSound real;
  std::string path = childFile("mono.wav");
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::vector<float> tone(3 * kRate);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = float(0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(file);
  sf_writef_float(file, tone.data(), sf_count_t(tone.size()));
  sf_close(file);

  auto rms = [](const auto& samples, size_t first, size_t count, size_t channels, size_t channel) {
    double sum = 0;
    for (size_t f = first; f < first + count; ++f)
      sum += double(samples[f * channels + channel]) * double(samples[f * channels + channel]);
    return std::sqrt(sum / double(count));
  };
  std::string error;
  auto decoder = sound::SoundDecoder::open(path, 0, 0, kRate, error);
  ASSERT_TRUE(decoder) << error;
  std::vector<int16_t> track(size_t(kRate) * size_t(decoder->getChannelCount()));
  ASSERT_EQ(decoder->read(track.data(), kRate), size_t(kRate));
  const size_t trackChannels = size_t(decoder->getChannelCount());
  const double rendered = rms(track, 0, kRate, trackChannels, 0) / 32768.0;

  ASSERT_TRUE(sound::init(kRate, 32, sound::kInitGlobalFocus));
  sound::SoundStream* stream = sound::openStream(path.c_str(), sound::kStream2D, 0, 0);
  ASSERT_TRUE(stream);
  Recording recording;
  std::size_t mark = recording.update();
  ASSERT_EQ(sound::playStream(sound::kAnyChannel, stream), 0);
  ASSERT_TRUE(recording.waitUntil([&] { return recording.frames() > mark + size_t(kRate); }));
  sound::close();

  SF_INFO played;
  std::memset(&played, 0, sizeof played);
  SNDFILE* out = sf_open(childFile("out.wav").c_str(), SFM_READ, &played);
  ASSERT_TRUE(out) << sf_strerror(nullptr);
  std::vector<float> samples(size_t(played.frames) * 2);
  sf_readf_float(out, samples.data(), played.frames);
  sf_close(out);
  size_t first = 0;
  while (first < samples.size() / 2 && std::fabs(samples[2 * first]) < 1e-3f)
    ++first;
  first += kRate / 10;  // past OpenAL's fade-in
  const size_t count = kRate / 2;
  ASSERT_GE(samples.size() / 2, first + count) << "too little was played";
  for (size_t side = 0; side < 2; ++side)
    EXPECT_NEAR(20 * std::log10(rms(samples, first, count, 2, side) / rendered), 0.0, 0.05) << "side " << side;
}

// An M4A, which only FFmpeg's decoders read, is heard at the pitch and
// for the length ffmpeg wrote: 1.5 s of 1000 Hz, measured in what the
// device was given.
TEST(OpenALSound, playsAnM4AAtItsPitchForItsLength) {
  if (ranInChildProcess("wave", kWaveConfig))
    return;
  sound::InstalledOpenALSound real;
  std::string path = childFile("tone.m4a");
  int status = -1;
  std::string output = test::runCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=44100 -t 1.5 -c:a aac " +
          test::shellQuote(path) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << output;

  ASSERT_TRUE(sound::init(kRate, 32, sound::kInitGlobalFocus));
  sound::SoundStream* stream = sound::openStream(path.c_str(), sound::kStream2D, 0, 0);
  ASSERT_TRUE(stream);
  Recording recording;
  std::size_t mark = recording.update();
  ASSERT_EQ(sound::playStream(sound::kAnyChannel, stream), 0);
  ASSERT_TRUE(recording.waitUntil([&] { return recording.frames() > mark + size_t(2.5 * kRate); }));
  sound::close();

  SF_INFO played;
  std::memset(&played, 0, sizeof played);
  SNDFILE* out = sf_open(childFile("out.wav").c_str(), SFM_READ, &played);
  ASSERT_TRUE(out) << sf_strerror(nullptr);
  std::vector<float> samples(size_t(played.frames) * 2);
  sf_readf_float(out, samples.data(), played.frames);
  sf_close(out);
  const size_t frames = samples.size() / 2;
  size_t first = 0, last = 0;
  for (size_t f = 0; f < frames; ++f)
    if (std::fabs(samples[2 * f]) > 0.02f) {
      if (last == 0)
        first = f;
      last = f;
    }
  EXPECT_NEAR(double(last - first) / kRate, 1.5, 0.03);
  int rising = 0;
  const size_t from = first + kRate / 4, to = first + kRate;
  for (size_t f = from + 1; f < to; ++f)
    rising += samples[2 * (f - 1)] < 0 && samples[2 * f] >= 0;
  EXPECT_NEAR(rising * double(kRate) / double(to - from), 1000.0, 4.0);
}

TEST(OpenALSound, channelsAndStreamsComeAndGo) {
  if (ranInChildProcess("wave", kWaveConfig))
    return;
  sound::InstalledOpenALSound real;
  std::string ramp = writeRamp();
  ASSERT_TRUE(sound::init(44100, 2, sound::kInitGlobalFocus));
  EXPECT_TRUE(sound::init(44100, 2, sound::kInitGlobalFocus));  // already running
  sound::SoundStream* a = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  sound::SoundStream* b = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  sound::SoundStream* c = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, a), 0);
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, b), 1);
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, c), -1) << "only two channels";
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, a), -1) << "already playing";
  EXPECT_EQ(sound::playStream(1, c), -1) << "channel taken";
  EXPECT_EQ(sound::playStream(2, c), -1) << "no such channel";
  EXPECT_TRUE(sound::stopStream(b));
  EXPECT_FALSE(sound::setPaused(1, true)) << "a stopped stream frees its channel";
  EXPECT_EQ(sound::playStream(1, c), 1);
  EXPECT_TRUE(sound::closeStream(a));
  EXPECT_FALSE(sound::closeStream(a));
  EXPECT_FALSE(sound::setStreamTime(a, 0));
  EXPECT_FALSE(sound::setPaused(0, true)) << "closing a stream frees its channel";
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, b), 0);

  {
    test::LogCapture log;
    std::string missing = childFile("missing.ogg");
    EXPECT_EQ(sound::openStream(missing.c_str(), sound::kStream2D, 0, 0), nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot open music file " + missing +
                                                     ": No such file or directory"});
  }
  sound::close();
  sound::close();
  EXPECT_EQ(sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0), nullptr) << "closed";
  // Sound starts again after a close.
  ASSERT_TRUE(sound::init(48000, 1, 0));
  sound::SoundStream* again = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, again), 0);
  sound::close();
}

struct NoDevice {
  const char* name;
  const char* drivers;
  const char* config;
};

const NoDevice kNoDevices[] = {
    {"nullBackend", "null", ""},
    {"unknownBackend", "tovel-no-such-backend", ""},
    {"alsaWithoutTheCard", "alsa", "[alsa]\ndevice=hw:CARD=TovelNoSuchCard\n"},
    {"pulseWithoutAServer", "pulse", ""},
};

class OpenALSoundWithoutDevice : public ::testing::TestWithParam<NoDevice> {};

// Fails cleanly and quietly: the production reports it in its own words.
TEST_P(OpenALSoundWithoutDevice, initFailsAndPrintsNothing) {
  const NoDevice& d = GetParam();
  if (ranInChildProcess(d.drivers, d.config, {{"PULSE_SERVER", "unix:/nonexistent/tovel-test"}}))
    return;
  sound::InstalledOpenALSound real;
  test::LogCapture log;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(sound::init(44100, 32, sound::kInitGlobalFocus));
  EXPECT_EQ(sound::openStream(childFile("x.wav").c_str(), sound::kStream2D, 0, 0), nullptr);
  sound::close();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(log.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(, OpenALSoundWithoutDevice, ::testing::ValuesIn(kNoDevices),
                         [](const auto& info) { return std::string(info.param.name); });
