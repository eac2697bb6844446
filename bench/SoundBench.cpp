// The music layer, played through OpenAL's wave backend, which writes in
// real time what a device would play:
//  - SeekLatency / PauseLatency: from the sound:: call to the change in the
//    recording (new position, silence, sound again). Target: at most 100 ms.
//    The wave backend mixes in updates of 256 frames (6 ms) here, paced by
//    the clock from its start; the recording's length at the close tells
//    when that was. A device adds its own buffering on top.
//  - StreamingThreadCpu: CPU time of the streaming thread ("sound-stream")
//    while an Ogg Vorbis file plays, as a share of one core. Target: a few
//    percent at most. process_cpu_percent adds OpenAL's mixer and the file
//    writing.
//  - DecoderSeek: the decoders' exact seeks in three minutes of music, a
//    tracker module and Ogg Vorbis (whose seeks decode their way to the
//    frame), against decoding one second of the same music, side by side:
//    first_deep_ms (a module's first seek to 170 s; an Ogg's seek back
//    from 170 s to 160 s, which decodes from the start), later_ms (the mean
//    of seeks anywhere in the first 170 s once a module has been there; for
//    an Ogg, half a second forwards). Target: later_ms below one second's
//    decoding (later_per_second_decoded < 1); first_deep_ms is the price
//    of exactness, told, not bounded.
//  - MediaDecoderSeek: the FFmpeg decoder's exact seeks in three minutes of
//    music that ffmpeg made AAC in an M4A and Opus in WebM (from the beats
//    as WAV), against decoding the whole file, side by side: whole_ms (the
//    straight decode, what a seek from the start would cost) and seek_ms
//    (the mean of 20 seeks anywhere, backwards too, each with its first
//    1024 frames). Target: seek_per_whole_decode below 0.05, which no seek
//    that decodes from the start can reach.
#include <tovel/sound/OpenALSound.h>
#include <tovel/sound/Sound.h>
#include <tovel/sound/SoundDecoder.h>

#include "BeatMusic.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sound = tovel::sound;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kRampFrames = 10 * kRate;

std::string folder() {
  static std::string path = [] {
    char pattern[] = "/tmp/tovel-soundbench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/alsoft.conf") << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\n"
                                           "sample-type=float32\noutput-limiter=false\ndither=false\nperiod_size=256\n"
                                           "[wave]\nfile=" << dir << "/out.wav\n";
    // Read by OpenAL when it first opens a device, so set before any init.
    setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return dir;
  }();
  return path;
}

bool writeSound(const std::string& path, int format, const std::vector<float>& stereo) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = kRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
    return false;
  sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
  sf_close(file);
  return true;
}

// Left climbs from 0.05 to 0.95 over ten seconds, right is its negative:
// every frame of the recording tells the position it came from.
std::string rampFile() {
  std::string path = folder() + "/ramp.wav";
  std::vector<float> samples(2 * kRampFrames);
  for (int i = 0; i < kRampFrames; ++i) {
    samples[2 * i] = 0.05f + 0.9f * static_cast<float>(i) / kRampFrames;
    samples[2 * i + 1] = -samples[2 * i];
  }
  writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
  return path;
}

// The recording, and when (on `start`'s clock, in seconds) its first
// frame was mixed, from its length when the output closed at `closed`.
std::vector<float> readRecording(double closed, double& origin) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open((folder() + "/out.wav").c_str(), SFM_READ, &info);
  if (!file)
    return {};
  std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  origin = closed - double(info.frames) / kRate;
  return samples;
}

bool sounding(const std::vector<float>& rec, size_t frame) {
  return rec[2 * frame] > 0.02f && std::fabs(rec[2 * frame] + rec[2 * frame + 1]) < 0.01f;
}

double position(const std::vector<float>& rec, size_t frame) {
  return (rec[2 * frame] - 0.05) / 0.9 * kRampFrames;
}

// How long after `second` (on the recording's clock, which starts at
// `origin`) the first frame that satisfies `test` was mixed.
template <typename Test>
double delay(const std::vector<float>& rec, double origin, double second, Test test) {
  size_t frames = rec.size() / 2;
  size_t from = static_cast<size_t>(std::max(0.0, second - origin - 0.02) * kRate);
  for (size_t f = from; f < frames; ++f)
    if (test(f))
      return origin + double(f) / kRate - second;
  return 1e9;
}

struct Latencies {
  double sum = 0, max = 0;
  int count = 0;
  void add(double seconds) {
    sum += seconds;
    max = std::max(max, seconds);
    ++count;
  }
  void report(benchmark::State& state, const std::string& name) {
    state.counters[name + "_mean_ms"] = count ? 1000 * sum / count : -1;
    state.counters[name + "_max_ms"] = 1000 * max;
  }
};

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void SeekLatency(benchmark::State& state) {
  std::string ramp = rampFile();
  sound::InstalledOpenALSound real;
  if (!sound::init(kRate, 32, sound::kInitGlobalFocus)) {
    state.SkipWithError("no wave output");
    return;
  }
  Clock::time_point start = Clock::now();
  sound::SoundStream* stream = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  sound::playStream(sound::kAnyChannel, stream);
  struct Seek {
    double at;
    int ms;
  };
  std::vector<Seek> seeks;
  int i = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int ms = (i % 2 ? 1000 : 6000) + 37 * i;
    ++i;
    seeks.push_back({since(start), ms});
    sound::setStreamTime(stream, ms);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  double closed = since(start);
  sound::close();

  double origin = 0;
  std::vector<float> rec = readRecording(closed, origin);
  Latencies latency;
  for (auto& seek : seeks) {
    double target = seek.ms * (kRate / 1000.0);
    latency.add(delay(rec, origin, seek.at, [&](size_t f) {
      return sounding(rec, f) && std::fabs(position(rec, f) - target) < kRate / 50;
    }));
  }
  latency.report(state, "seek");
}
BENCHMARK(SeekLatency)->Iterations(20)->Unit(benchmark::kMillisecond);

void PauseLatency(benchmark::State& state) {
  std::string ramp = rampFile();
  sound::InstalledOpenALSound real;
  if (!sound::init(kRate, 32, sound::kInitGlobalFocus)) {
    state.SkipWithError("no wave output");
    return;
  }
  Clock::time_point start = Clock::now();
  sound::SoundStream* stream = sound::openStream(ramp.c_str(), sound::kStream2D, 0, 0);
  int channel = sound::playStream(sound::kAnyChannel, stream);
  std::vector<double> pauses, resumes;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    pauses.push_back(since(start));
    sound::setPaused(channel, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    resumes.push_back(since(start));
    sound::setPaused(channel, false);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  double closed = since(start);
  sound::close();

  double origin = 0;
  std::vector<float> rec = readRecording(closed, origin);
  Latencies pause, resume;
  for (size_t k = 0; k < pauses.size(); ++k) {
    pause.add(delay(rec, origin, pauses[k], [&](size_t f) { return !sounding(rec, f); }));
    resume.add(delay(rec, origin, resumes[k], [&](size_t f) { return sounding(rec, f); }));
  }
  pause.report(state, "pause");
  resume.report(state, "resume");
}
BENCHMARK(PauseLatency)->Iterations(10)->Unit(benchmark::kMillisecond);

// CPU time of one of our threads in seconds, found by its name.
double threadCpu(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return -1;
  double seconds = -1;
  while (dirent* entry = readdir(tasks)) {
    std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (comm != name)
      continue;
    // schedstat's first field: nanoseconds on a CPU.
    double ns = -1;
    if (std::ifstream(task + "/schedstat") >> ns)
      seconds = ns / 1e9;
  }
  closedir(tasks);
  return seconds;
}

double processCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void StreamingThreadCpu(benchmark::State& state) {
  // Ten seconds of a chord with a little noise, as Ogg Vorbis.
  std::string path = folder() + "/chord.ogg";
  std::vector<float> samples(2 * 10 * kRate);
  unsigned noise = 1;
  for (int i = 0; i < 10 * kRate; ++i) {
    double t = double(i) / kRate;
    noise = noise * 1103515245u + 12345u;
    double v = 0.2 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t)) +
               0.02 * (double(noise >> 16 & 0x7fff) / 16384.0 - 1.0);
    samples[2 * i] = static_cast<float>(v);
    samples[2 * i + 1] = static_cast<float>(0.8 * v);
  }
  writeSound(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, samples);
  sound::InstalledOpenALSound real;
  if (!sound::init(kRate, 32, sound::kInitGlobalFocus)) {
    state.SkipWithError("no wave output");
    return;
  }
  sound::SoundStream* stream = sound::openStream(path.c_str(), sound::kStream2D, 0, 0);
  sound::playStream(sound::kAnyChannel, stream);
  double thread = 0, process = 0, wall = 0;
  for (auto _ : state) {
    double thread0 = threadCpu("sound-stream"), process0 = processCpu();
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    thread += threadCpu("sound-stream") - thread0;
    process += processCpu() - process0;
    wall += since(start);
  }
  sound::close();
  state.counters["thread_cpu_percent"] = 100 * thread / wall;
  state.counters["process_cpu_percent"] = 100 * process / wall;
}
BENCHMARK(StreamingThreadCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

double secondsOf(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Decodes and drops `frames` frames.
void decode(sound::SoundDecoder& decoder, int64_t frames) {
  std::vector<int16_t> buffer(2 * 4096);
  while (frames > 0) {
    size_t got = decoder.read(buffer.data(), size_t(std::min<int64_t>(frames, 4096)));
    if (got == 0)
      return;
    frames -= int64_t(got);
  }
}

void DecoderSeek(benchmark::State& state, bool module) {
  const std::string path = folder() + (module ? "/three-minutes.mod" : "/three-minutes.ogg");
  std::string error;
  if (module) {
    std::ofstream(path, std::ios::binary) << music::beatModule(125, 0, 375);
  } else if (!music::writeSound(path, music::SoundFormat::OGG_VORBIS, 44100, 2,
                                music::renderBeatMusic({125.0, 0.25, 180.0}), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double first = 0, later = 0, second = 0;
  int laterCount = 0;
  for (auto _ : state) {
    kesh::Ptr<sound::SoundDecoder> decoder = sound::SoundDecoder::open(path, 0, 0, kRate, error);
    if (!decoder) {
      state.SkipWithError(error.c_str());
      return;
    }
    const int64_t rate = decoder->getSampleRate();
    auto start = Clock::now();
    decode(*decoder, rate);
    second += secondsOf(Clock::now() - start);
    if (!module)
      (void)decoder->seek(170 * rate);
    start = Clock::now();
    (void)decoder->seek((module ? 170 : 160) * rate);
    first += secondsOf(Clock::now() - start);
    for (int i = 1; i <= 20; ++i) {
      const int64_t frame = module ? (i * 7919 * rate / 1000) % (170 * rate) : 160 * rate + i * rate / 2;
      start = Clock::now();
      (void)decoder->seek(frame);
      later += secondsOf(Clock::now() - start);
      ++laterCount;
    }
  }
  const double iterations = double(state.iterations());
  state.counters["first_deep_ms"] = 1000 * first / iterations;
  state.counters["later_ms"] = 1000 * later / laterCount;
  state.counters["one_second_decoded_ms"] = 1000 * second / iterations;
  state.counters["later_per_second_decoded"] = (later / laterCount) / (second / iterations);
}
BENCHMARK_CAPTURE(DecoderSeek, module, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecoderSeek, oggVorbis, false)->Iterations(3)->Unit(benchmark::kMillisecond);

void MediaDecoderSeek(benchmark::State& state, const char* suffix, const char* encoder) {
  const std::string wav = folder() + "/three-minutes.wav", path = folder() + "/three-minutes." + suffix;
  std::string error;
  if (!music::writeSound(wav, music::SoundFormat::WAV, 44100, 2, music::renderBeatMusic({125.0, 0.25, 180.0}),
                         error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a " + encoder + " '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("ffmpeg cannot write the music");
    return;
  }
  double whole = 0, seeks = 0;
  int seekCount = 0;
  std::vector<int16_t> buffer(2 * 1024);
  for (auto _ : state) {
    kesh::Ptr<sound::SoundDecoder> decoder = sound::SoundDecoder::open(path, 0, 0, kRate, error);
    if (!decoder) {
      state.SkipWithError(error.c_str());
      return;
    }
    const int64_t rate = decoder->getSampleRate();
    auto start = Clock::now();
    decode(*decoder, 200 * rate);
    whole += secondsOf(Clock::now() - start);
    for (int i = 1; i <= 20; ++i) {
      start = Clock::now();
      (void)decoder->seek((i * 7919 * rate / 1000) % (175 * rate));
      (void)decoder->read(buffer.data(), 1024);
      seeks += secondsOf(Clock::now() - start);
      ++seekCount;
    }
  }
  const double iterations = double(state.iterations());
  state.counters["whole_ms"] = 1000 * whole / iterations;
  state.counters["seek_ms"] = 1000 * seeks / seekCount;
  state.counters["seek_per_whole_decode"] = (seeks / seekCount) / (whole / iterations);
}
BENCHMARK_CAPTURE(MediaDecoderSeek, m4aAac, "m4a", "aac")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MediaDecoderSeek, webmOpus, "webm", "libopus")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
