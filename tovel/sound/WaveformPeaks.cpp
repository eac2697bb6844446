/*
 * Decodes a music file in the object's own thread, reduces it to extremes per block and answers
 * span queries from a pyramid built over the blocks. The thread fills levels, frameCount and rate
 * without a lock; the release store of `finished` at the end of run publishes them, so readers
 * must see isFinished() return true first. The error text is kept under the mutex, while progress
 * and duration are atomics that can be read during the decoding.
 */
#include "WaveformPeaks.h"

#include "SoundDecoder.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>

namespace tovel::sound {

namespace {

constexpr size_t kChunk = 8192;

}  // namespace

WaveformPeaks::WaveformPeaks(const std::string& path) {
  // The lambda copies the path, since the caller's string may be gone before the thread reads it.
  thread = std::thread([this, path] { run(path); });
}

WaveformPeaks::~WaveformPeaks() {
  cancelled.store(true, std::memory_order_relaxed);
  thread.join();
}

std::string WaveformPeaks::getError() const {
  std::lock_guard<std::mutex> lock(mutex);
  return error;
}

void WaveformPeaks::run(const std::string& path) {
  pthread_setname_np(pthread_self(), "waveform-peaks");
  std::string why;
  if (!compute(path, why)) {
    levels.clear();
    frameCount = 0;
    failed = true;
    std::lock_guard<std::mutex> lock(mutex);
    error = why;
  } else {
    progress.store(1.f, std::memory_order_relaxed);
  }
  finished.store(true, std::memory_order_release);
}

bool WaveformPeaks::compute(const std::string& path, std::string& why) {
  kesh::Ptr<SoundDecoder> decoder = SoundDecoder::openWhole(path, why);
  if (!decoder)
    return false;
  rate = decoder->getSampleRate();
  const size_t channels = size_t(decoder->getChannelCount());
  const int64_t total = decoder->getFrameCount();
  if (total >= 0)
    duration.store(double(total) / rate, std::memory_order_relaxed);

  // The blocks grow as the music decodes: a length read from a file is a
  // claim (a truncated Ogg claims the largest count there is), never a size
  // to allocate.
  Level base;
  // The block being filled may straddle two chunks.
  int16_t low = INT16_MAX, high = INT16_MIN;
  size_t inBlock = 0;
  std::vector<int16_t> frames(kChunk * channels);
  int64_t done = 0;
  for (;;) {
    if (cancelled.load(std::memory_order_relaxed)) {
      why = "cancelled";
      return false;
    }
    const size_t got = decoder->read(frames.data(), kChunk);
    if (got == 0)
      break;
    const int16_t* sample = frames.data();
    for (size_t f = 0; f < got;) {
      // Take no more than the current block still needs. After a short read that left 100 frames
      // in the block, the next step takes at most 28.
      const size_t take = std::min(got - f, size_t(kBlockFrames) - inBlock);
      const int16_t* end = sample + take * channels;
      for (const int16_t* s = sample; s < end; ++s) {
        low = std::min(low, *s);
        high = std::max(high, *s);
      }
      sample = end;
      f += take;
      inBlock += take;
      if (inBlock == size_t(kBlockFrames)) {
        base.minima.push_back(low);
        base.maxima.push_back(high);
        low = INT16_MAX;
        high = INT16_MIN;
        inBlock = 0;
      }
    }
    done += int64_t(got);
    if (total > 0)
      progress.store(std::min(1.f, float(double(done) / double(total))), std::memory_order_relaxed);
  }
  // The tail forms a shorter last block: 300 frames give blocks of 128, 128 and 44.
  if (inBlock) {
    base.minima.push_back(low);
    base.maxima.push_back(high);
  }
  frameCount = done;
  // The counted frames replace the length the file claimed.
  duration.store(double(done) / rate, std::memory_order_relaxed);
  if (base.minima.empty())
    return true;  // no sound at all: finished, with no span inside it

  levels.push_back(std::move(base));
  // Five blocks give levels of 5, 3, 2 and 1 entries; an odd last entry is paired with itself.
  // `below` points into `levels`, which push_back may move, so it is taken anew on each turn and
  // not used after the push.
  while (levels.back().minima.size() > 1) {
    const Level& below = levels.back();
    Level above;
    const size_t count = (below.minima.size() + 1) / 2;
    above.minima.resize(count);
    above.maxima.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const size_t a = 2 * i, b = std::min(2 * i + 1, below.minima.size() - 1);
      above.minima[i] = std::min(below.minima[a], below.minima[b]);
      above.maxima[i] = std::max(below.maxima[a], below.maxima[b]);
    }
    levels.push_back(std::move(above));
  }
  return true;
}

bool WaveformPeaks::getRange(double from, double to, float& minimum, float& maximum) const {
  // Written as !(from < to) so that a NaN bound is refused too.
  if (!isFinished() || levels.empty() || !(from < to))
    return false;
  const double first = std::floor(from * rate), last = std::ceil(to * rate);  // frames [first, last)
  if (last <= 0 || first >= double(frameCount))
    return false;
  // Rounded outwards to whole blocks: frames [100, 300) become blocks [0, 3). The checks above
  // keep begin below end, so at least one block is read.
  size_t begin = size_t(std::max(0.0, first)) / kBlockFrames;
  size_t end = (size_t(std::min(last, double(frameCount))) + kBlockFrames - 1) / kBlockFrames;
  int16_t low = INT16_MAX, high = INT16_MIN;
  // Up the pyramid: an odd block at either end is taken at this level, the
  // pairs between at the next.
  for (size_t level = 0; begin < end; ++level) {
    const Level& l = levels[level];
    // Blocks [1, 6) take block 1 here, leaving [2, 6), which is [1, 3) one level up; there entries
    // 1 and 2 cover blocks 2 to 5, and the span is empty.
    if (begin & 1) {
      low = std::min(low, l.minima[begin]);
      high = std::max(high, l.maxima[begin]);
      ++begin;
    }
    if (end & 1 && begin < end) {
      --end;
      low = std::min(low, l.minima[end]);
      high = std::max(high, l.maxima[end]);
    }
    begin /= 2;
    end /= 2;
  }
  minimum = float(low) / 32768.f;
  maximum = float(high) / 32768.f;
  return true;
}

}  // namespace tovel::sound
