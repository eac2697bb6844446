#include "OpenALSound.h"

#include "SoundDecoder.h"

#include <kesh/Log.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tovel::sound {

namespace {

// 1024 frames are 23 ms at 44100 Hz; six of them queued (140 ms) ride out
// a late wake-up of the streaming thread. A seek or a stop flushes the
// queue at once, so its length does not delay them.
constexpr size_t kBufferFrames = 1024;
constexpr int kBufferCount = 6;
constexpr auto kRefillPeriod = std::chrono::milliseconds(10);
constexpr int kMaxChannels = 256;

// The name OpenAL Soft gives its null backend's device, which plays into
// nothing: no device as far as the music is concerned.
constexpr const char* kNullDeviceName = "No Output";

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Keeps the audio libraries' own messages off standard error: a machine
// without sound is a normal case the production reports itself.
void quietAudioLibraries() {
  // OpenAL reads its log level once, before it opens its first device.
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  static bool alsaQuiet = false;
  if (alsaQuiet)
    return;
  alsaQuiet = true;
  // OpenAL loads ALSA itself; loading it here first gives both the same
  // library, whose error handler is then ours. It stays loaded for good.
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
      set(dropAlsaMessage);
  }
}

class OpenALStream : public SoundStream {
public:
  kesh::Ptr<SoundDecoder> decoder;
  std::vector<int16_t> scratch;
  int rate = 0;        // the decoder's frames per second
  int channel = -1;    // the channel playing it, or -1
  int64_t seekFrame = 0;  // where the decoder was last seeked to
  // The decoder has nothing more until the next seek. Atomic: the position
  // is read while the streaming thread decodes.
  std::atomic<bool> ended = false;
};

// What a source plays and what it has played. Once the channel plays,
// `fresh`, `queueStart` and `queuedFrames` change together with the
// source's queue, under State::positionMutex, so that a position read sees
// them agree; `frames` of a buffer is written while no queue holds it.
struct Channel {
  OpenALStream* stream = nullptr;  // null: the channel is free
  ALuint source = 0;
  ALuint buffers[kBufferCount] = {};
  std::vector<ALuint> idle;  // buffers not in the source's queue
  bool paused = false;
  // Stopped, or never started, with a queue it has not started on.
  bool fresh = true;
  // The stream frame that the first buffer of the source's queue begins
  // with, and the frames in the queue: what has been taken off the queue
  // as played is behind the first.
  int64_t queueStart = 0;
  int64_t queuedFrames = 0;
  size_t frames[kBufferCount] = {};  // the frames each of `buffers` holds

  size_t& framesOf(ALuint buffer) {
    size_t i = 0;
    while (i + 1 < kBufferCount && buffers[i] != buffer)
      ++i;
    return frames[i];
  }
};

}  // namespace

struct OpenALSound::State {
  std::mutex mutex;  // guards everything below once the thread runs
  // Taken inside `mutex` (never the other way round) around whatever
  // changes a source's queue and its count, and alone by a position read:
  // a read waits for a queue to change, never for the decoding in between.
  std::mutex positionMutex;
  std::condition_variable wake;
  std::thread thread;
  bool running = false;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  int mixRate = 0;
  bool directChannels = false;
  // AL_SOFT_source_latency's reading of the offset and latency together;
  // null without the extension.
  LPALGETSOURCEI64VSOFT getSourcei64v = nullptr;
  std::vector<Channel> channels;
  std::vector<kesh::Ptr<OpenALStream>> streams;

  OpenALStream* find(SoundStream* stream) {
    for (auto& s : streams)
      if (s.get() == stream)
        return s.get();
    return nullptr;
  }

  Channel* channelAt(int index) {
    if (index < 0 || index >= static_cast<int>(channels.size()) || !channels[index].stream)
      return nullptr;
    return &channels[index];
  }

  // Takes the buffers the source has played off its queue, as played:
  // the queue's start moves on by their frames. Holding positionMutex.
  void reclaim(Channel& channel) {
    ALint sourceState = 0;
    alGetSourcei(channel.source, AL_SOURCE_STATE, &sourceState);
    // OpenAL counts every buffer of a stopped source as played. Only a
    // source that ran dry has played them; after a flush the queue is new.
    if (sourceState == AL_STOPPED && channel.fresh)
      return;
    ALint processed = 0;
    alGetSourcei(channel.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(channel.source, 1, &buffer);
      const auto frames = static_cast<int64_t>(channel.framesOf(buffer));
      channel.queueStart += frames;
      channel.queuedFrames -= frames;
      channel.idle.push_back(buffer);
    }
  }

  // Takes back the buffers the source has played, queues freshly decoded
  // ones and (re)starts the source unless the channel is paused. Decodes
  // outside positionMutex, into buffers no source holds.
  void refill(Channel& channel) {
    {
      std::lock_guard<std::mutex> lock(positionMutex);
      reclaim(channel);
    }
    OpenALStream& stream = *channel.stream;
    SoundDecoder& decoder = *stream.decoder;
    ALuint ready[kBufferCount];
    int readyCount = 0;
    while (!channel.idle.empty() && !stream.ended) {
      size_t frames = decoder.read(stream.scratch.data(), kBufferFrames);
      if (frames == 0) {
        stream.ended = true;
        break;
      }
      ALuint buffer = channel.idle.back();
      alGetError();
      alBufferData(buffer, AL_FORMAT_STEREO16, stream.scratch.data(),
                   static_cast<ALsizei>(frames * decoder.getChannelCount() * sizeof(int16_t)),
                   decoder.getSampleRate());
      if (alGetError() != AL_NO_ERROR) {
        stream.ended = true;  // a rate OpenAL refuses: nothing of it can play
        break;
      }
      channel.idle.pop_back();
      channel.framesOf(buffer) = frames;
      ready[readyCount++] = buffer;
    }
    std::lock_guard<std::mutex> lock(positionMutex);
    // A source that ran dry while the buffers were decoded has played its
    // whole queue, which must go before the new buffers join it.
    reclaim(channel);
    for (int i = 0; i < readyCount; ++i) {
      alSourceQueueBuffers(channel.source, 1, &ready[i]);
      channel.queuedFrames += static_cast<int64_t>(channel.framesOf(ready[i]));
    }
    ALint sourceState = 0;
    alGetSourcei(channel.source, AL_SOURCE_STATE, &sourceState);
    if (sourceState == AL_PLAYING)
      return;
    if (sourceState == AL_PAUSED) {
      if (!channel.paused)
        alSourcePlay(channel.source);  // resumes where it was
      return;
    }
    // Stopped or never started: reclaim left only buffers it has not
    // started on.
    channel.fresh = true;
    if (!channel.paused && channel.queuedFrames > 0) {
      alSourcePlay(channel.source);
      channel.fresh = false;
    }
  }

  // Stops the source and empties its queue, which starts again at the
  // stream's `frame`.
  void flush(Channel& channel, int64_t frame) {
    std::lock_guard<std::mutex> lock(positionMutex);
    alSourceStop(channel.source);
    alSourcei(channel.source, AL_BUFFER, 0);
    channel.idle.assign(channel.buffers, channel.buffers + kBufferCount);
    channel.fresh = true;
    channel.queueStart = frame;
    channel.queuedFrames = 0;
  }

  void release(Channel& channel) {
    flush(channel, 0);
    alDeleteSources(1, &channel.source);
    alDeleteBuffers(kBufferCount, channel.buffers);
    channel.stream->channel = -1;
    channel = Channel();
  }

  void streamLoop() {
    pthread_setname_np(pthread_self(), "sound-stream");
    std::unique_lock<std::mutex> lock(mutex);
    while (running) {
      for (auto& channel : channels)
        if (channel.stream)
          refill(channel);
      wake.wait_for(lock, kRefillPeriod, [this] { return !running; });
    }
  }
};

OpenALSound::OpenALSound() : state(new State) {}

OpenALSound::~OpenALSound() {
  close();
}

bool OpenALSound::init(int mixRate, int channelCount, unsigned int) {
  State& s = *state;
  if (s.device)
    return true;  // already running, with its first settings
  if (mixRate <= 0 || channelCount <= 0)
    return false;
  quietAudioLibraries();
  s.device = alcOpenDevice(nullptr);
  if (!s.device)
    return false;
  if (alcIsExtensionPresent(s.device, "ALC_ENUMERATE_ALL_EXT")) {
    const ALCchar* name = alcGetString(s.device, ALC_ALL_DEVICES_SPECIFIER);
    if (name && std::strcmp(name, kNullDeviceName) == 0) {
      alcCloseDevice(s.device);
      s.device = nullptr;
      return false;
    }
  }
  const ALCint attributes[] = {ALC_FREQUENCY, mixRate, 0};
  s.context = alcCreateContext(s.device, attributes);
  if (!s.context || !alcMakeContextCurrent(s.context)) {
    if (s.context)
      alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    return false;
  }
  s.mixRate = mixRate;
  s.directChannels = alIsExtensionPresent("AL_SOFT_direct_channels");
  if (alIsExtensionPresent("AL_SOFT_source_latency"))
    s.getSourcei64v = reinterpret_cast<LPALGETSOURCEI64VSOFT>(alGetProcAddress("alGetSourcei64vSOFT"));
  s.channels.assign(static_cast<size_t>(std::min(channelCount, kMaxChannels)), Channel());
  s.running = true;
  s.thread = std::thread([&s] { s.streamLoop(); });
  return true;
}

SoundStream* OpenALSound::openStream(const char* path, unsigned int, int offset, int length) {
  State& s = *state;
  if (!s.device || !path)
    return nullptr;
  std::string error;
  kesh::Ptr<SoundDecoder> decoder = SoundDecoder::open(path, offset, length, s.mixRate, error);
  if (!decoder) {
    kesh::Log::error("Cannot open music file %s: %s", path, error.c_str());
    return nullptr;
  }
  // The decoders deliver stereo, mono music doubled onto both sides, and
  // the sources take it as direct channels: each side reaches its speaker
  // as decoded, so playback is as loud as a render's track. (A mono source
  // would be panned, at -4.5 dB a side: OpenALSound.playsMonoAtTheLevelOfTheRender.)
  auto stream = kesh::makePtr<OpenALStream>();
  stream->scratch.resize(kBufferFrames * static_cast<size_t>(decoder->getChannelCount()));
  stream->rate = decoder->getSampleRate();
  stream->decoder = std::move(decoder);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.streams.push_back(std::move(stream));
  return s.streams.back().get();
}

int OpenALSound::playStream(int channel, SoundStream* soundStream) {
  State& s = *state;
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenALStream* stream = s.find(soundStream);
  if (!stream || stream->channel >= 0)
    return -1;
  int count = static_cast<int>(s.channels.size());
  if (channel == kAnyChannel) {
    channel = 0;
    while (channel < count && s.channels[channel].stream)
      ++channel;
  }
  if (channel < 0 || channel >= count || s.channels[channel].stream)
    return -1;

  Channel& c = s.channels[channel];
  alGetError();
  alGenSources(1, &c.source);
  if (alGetError() != AL_NO_ERROR)
    return -1;
  alGenBuffers(kBufferCount, c.buffers);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &c.source);
    c = Channel();
    return -1;
  }
  // Music is not placed in space: at the listener, no distance fading, and
  // stereo channels straight to the speakers when OpenAL allows it.
  alSourcei(c.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(c.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(c.source, AL_ROLLOFF_FACTOR, 0.0f);
  if (s.directChannels)
    alSourcei(c.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  c.idle.assign(c.buffers, c.buffers + kBufferCount);
  c.stream = stream;
  c.paused = false;
  {
    std::lock_guard<std::mutex> position(s.positionMutex);
    c.queueStart = stream->seekFrame;
  }
  stream->channel = channel;
  s.refill(c);
  return channel;
}

bool OpenALSound::setPaused(int channel, bool paused) {
  State& s = *state;
  std::lock_guard<std::mutex> lock(s.mutex);
  Channel* c = s.channelAt(channel);
  if (!c)
    return false;
  c->paused = paused;
  if (paused) {
    ALint sourceState = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &sourceState);
    if (sourceState == AL_PLAYING)
      alSourcePause(c->source);
  } else {
    s.refill(*c);
  }
  return true;
}

bool OpenALSound::setStreamTime(SoundStream* soundStream, int ms) {
  State& s = *state;
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenALStream* stream = s.find(soundStream);
  if (!stream)
    return false;
  int64_t frame = static_cast<int64_t>(std::max(ms, 0)) * stream->decoder->getSampleRate() / 1000;
  stream->ended = !stream->decoder->seek(frame);
  stream->seekFrame = frame;
  if (Channel* c = s.channelAt(stream->channel)) {
    s.flush(*c, frame);
    s.refill(*c);
  }
  return true;
}

bool OpenALSound::stopStream(SoundStream* soundStream) {
  State& s = *state;
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenALStream* stream = s.find(soundStream);
  if (!stream)
    return false;
  if (Channel* c = s.channelAt(stream->channel))
    s.release(*c);
  stream->ended = !stream->decoder->seek(0);
  stream->seekFrame = 0;
  return true;
}

bool OpenALSound::closeStream(SoundStream* soundStream) {
  State& s = *state;
  std::lock_guard<std::mutex> lock(s.mutex);
  auto found = std::find_if(s.streams.begin(), s.streams.end(),
                            [soundStream](const auto& stream) { return stream.get() == soundStream; });
  if (found == s.streams.end())
    return false;
  if (Channel* c = s.channelAt((*found)->channel))
    s.release(*c);
  s.streams.erase(found);
  return true;
}

bool OpenALSound::getStreamPosition(SoundStream* soundStream, double& seconds) {
  State& s = *state;
  // Without `mutex`, which the streaming thread holds while it decodes: a
  // frame must not wait for that. The streams, the channels' streams and
  // sources change on this thread only; the rest under positionMutex.
  OpenALStream* stream = s.find(soundStream);
  if (!stream)
    return false;
  Channel* c = s.channelAt(stream->channel);
  if (!c)
    return false;
  std::lock_guard<std::mutex> lock(s.positionMutex);
  ALint sourceState = 0;
  alGetSourcei(c->source, AL_SOURCE_STATE, &sourceState);
  double frame = 0.0;
  if (sourceState == AL_PLAYING || sourceState == AL_PAUSED) {
    // The offset counts from the queue's first buffer, the played ones
    // still in it included; the latency is what the device still holds of
    // what was mixed, not yet heard.
    if (s.getSourcei64v) {
      ALint64SOFT offsetAndLatency[2] = {0, 0};
      s.getSourcei64v(c->source, AL_SAMPLE_OFFSET_LATENCY_SOFT, offsetAndLatency);
      frame = double(c->queueStart) + double(offsetAndLatency[0]) / 4294967296.0 -
              double(offsetAndLatency[1]) * 1e-9 * double(stream->rate);
    } else {
      ALint offset = 0;
      alGetSourcei(c->source, AL_SAMPLE_OFFSET, &offset);
      frame = double(c->queueStart + offset);
    }
  } else if (c->fresh) {
    if (stream->ended && c->queuedFrames == 0)
      return false;  // seeked past the end
    frame = double(c->queueStart);
  } else {
    if (stream->ended)
      return false;  // played out
    frame = double(c->queueStart + c->queuedFrames);  // ran dry: all it had is heard
  }
  seconds = frame / double(stream->rate);
  return true;
}

void OpenALSound::close() {
  State& s = *state;
  if (!s.device)
    return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
  }
  s.wake.notify_all();
  s.thread.join();
  for (auto& channel : s.channels)
    if (channel.stream)
      s.release(channel);
  s.channels.clear();
  s.streams.clear();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(s.context);
  alcCloseDevice(s.device);
  s.context = nullptr;
  s.device = nullptr;
}

}  // namespace tovel::sound
