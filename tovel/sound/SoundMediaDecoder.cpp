#include "SoundMediaDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace tovel::sound {

namespace {

constexpr int kIOBufferSize = 1 << 16;
// Rates beyond these are no music anyone plays; a file that claims one is
// refused rather than handed to the mixer and OpenAL.
constexpr int kMaxSampleRate = 768000;
// A length claimed beyond a day is taken for no length at all: it comes
// from a broken or hostile header, and the editor would lay it out.
constexpr double kMaxClaimedSeconds = 24 * 3600;
// Packets in a row that move the demuxer no byte on and give no frame: a
// demuxer stuck on a broken file, which ends the music there.
constexpr int kMaxIdlePackets = 10000;

int sliceRead(void* user, uint8_t* data, int size) {
  const int64_t got = static_cast<FileSlice*>(user)->read(data, size);
  return got < 0 ? AVERROR(EIO) : got == 0 ? AVERROR_EOF : int(got);
}

int64_t sliceSeek(void* user, int64_t offset, int whence) {
  auto* slice = static_cast<FileSlice*>(user);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE)
    return slice->length;
  const int64_t target = slice->seek(offset, whence);
  return target < 0 ? AVERROR(EINVAL) : target;
}

// The demuxers open nothing beside the slice: no playlist entry, no
// referenced file, no URL.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

std::string describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

SoundMediaDecoder::SoundMediaDecoder(std::FILE* file, int64_t begin, int64_t length)
    : slice{file, begin, length} {}

SoundMediaDecoder::~SoundMediaDecoder() {
  stop();
  std::fclose(slice.file);
}

kesh::Ptr<SoundMediaDecoder> SoundMediaDecoder::open(std::FILE* file, int64_t begin, int64_t length,
                                                     std::string& error) {
  kesh::Ptr<SoundMediaDecoder> decoder(new SoundMediaDecoder(file, begin, length));
  if (!decoder->start(error))
    return nullptr;
  const AVStream& stream = *decoder->format->streams[decoder->streamIndex];
  const int rate = decoder->sampleRate;
  double seconds = -1;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num > 0 &&
      stream.time_base.den > 0)
    seconds = double(stream.duration) * stream.time_base.num / stream.time_base.den;
  else if (decoder->format->duration != AV_NOPTS_VALUE && decoder->format->duration > 0)
    seconds = double(decoder->format->duration) / AV_TIME_BASE;
  if (seconds > 0 && seconds <= kMaxClaimedSeconds)
    decoder->frameCount = std::llround(seconds * rate);
  return decoder;
}

bool SoundMediaDecoder::start(std::string& error) {
  slice.position = 0;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  io = buffer ? avio_alloc_context(buffer, kIOBufferSize, 0, &slice, sliceRead, nullptr, sliceSeek) : nullptr;
  format = avformat_alloc_context();
  packet = av_packet_alloc();
  decoded = av_frame_alloc();
  if (!io || !format || !packet || !decoded) {
    if (!io)
      av_free(buffer);
    error = "out of memory";
    return false;
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = refuseOpen;
  int result = avformat_open_input(&format, nullptr, nullptr, nullptr);
  if (result < 0) {
    // avformat_open_input frees the context on failure.
    format = nullptr;
    error = describe(result);
    return false;
  }
  result = avformat_find_stream_info(format, nullptr);
  if (result < 0) {
    error = describe(result);
    return false;
  }
  const AVCodec* decoderCodec = nullptr;
  streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
  if (streamIndex < 0) {
    error = streamIndex == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio" : "no audio in the file";
    return false;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  AVStream& stream = *format->streams[streamIndex];
  codec = avcodec_alloc_context3(decoderCodec);
  if (!codec || avcodec_parameters_to_context(codec, stream.codecpar) < 0) {
    error = "out of memory";
    return false;
  }
  // The decoder drops the encoder's delay and moves the frame's time past
  // it only when it knows the packets' time base.
  codec->pkt_timebase = stream.time_base;
  result = avcodec_open2(codec, decoderCodec, nullptr);
  if (result < 0) {
    error = describe(result);
    return false;
  }
  seekable = !(format->iformat->flags & AVFMT_NOTIMESTAMPS) && slice.length > 0;
  prerollFrames = std::max(0, stream.codecpar->seek_preroll);
  draining = atEnd = false;
  pending.clear();
  pendingFirst = 0;
  pendingOffset = 0;
  if (!decodeNext(false)) {
    error = "no audio frame decodes";
    return false;
  }
  firstFrameSize = int64_t(pending.size() / 2);
  afterOddFrame = false;
  if (pendingTime == AV_NOPTS_VALUE) {
    startTime = 0;
    seekable = false;
  } else {
    startTime = pendingTime;
  }
  return true;
}

void SoundMediaDecoder::stop() {
  swr_free(&converter);
  converterRate = 0;
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  if (io) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  av_packet_free(&packet);
  av_frame_free(&decoded);
  streamIndex = -1;
}

bool SoundMediaDecoder::restart() {
  stop();
  std::string error;
  atEnd = !start(error);
  return !atEnd;
}

bool SoundMediaDecoder::decodeNext(bool anchor) {
  const int64_t next = pendingFirst + int64_t(pending.size() / 2);
  int idle = 0;
  int64_t lastByte = -1;
  for (;;) {
    int result = avcodec_receive_frame(codec, decoded);
    if (result == 0) {
      if (sampleRate == 0) {
        if (decoded->sample_rate < 1 || decoded->sample_rate > kMaxSampleRate) {
          av_frame_unref(decoded);
          return false;
        }
        sampleRate = decoded->sample_rate;
      }
      const int64_t time = decoded->pts != AV_NOPTS_VALUE ? decoded->pts : decoded->best_effort_timestamp;
      const bool ok = convert(*decoded);
      av_frame_unref(decoded);
      if (!ok)
        return false;
      if (converted.empty())
        continue;
      pending.swap(converted);
      pendingOffset = 0;
      pendingTime = time;
      if (!anchor) {
        pendingFirst = next;
      } else if (time == AV_NOPTS_VALUE) {
        pendingFirst = INT64_MAX;  // nowhere known: the caller starts over
      } else {
        pendingFirst = place(time, int64_t(pending.size() / 2));
        // The frame before the seek may have been the last: no evidence.
        afterOddFrame = false;
      }
      if (!anchor && next > 0) {
        // Frames of one size after the first: the grid that place() snaps to.
        const int64_t size = int64_t(pending.size() / 2);
        uniformFrames = uniformFrames && !afterOddFrame;
        afterOddFrame = size != frameSize;
        if (frameSize == 0) {
          frameSize = size;
          afterOddFrame = false;
        }
      }
      return true;
    }
    if (result == AVERROR_EOF || (draining && result != AVERROR(EAGAIN)))
      return false;
    // Other errors are a damaged frame, passed over: the next packet may
    // decode. Each turn reads one, so this ends with the file.
    if (draining)
      return false;
    result = av_read_frame(format, packet);
    if (result < 0) {
      // The end, or a read error: what the decoder holds comes out first.
      draining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    const int64_t byte = avio_tell(format->pb);
    idle = byte == lastByte ? idle + 1 : 0;
    lastByte = byte;
    if (idle > kMaxIdlePackets) {
      av_packet_unref(packet);
      return false;
    }
    // A packet the decoder refuses (a damaged one) is passed over.
    if (packet->stream_index == streamIndex)
      avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
  }
}

int64_t SoundMediaDecoder::place(int64_t time, int64_t size) const {
  const AVRational timeBase = format->streams[streamIndex]->time_base;
  const int64_t frame = av_rescale_q_rnd(time - startTime, timeBase, AVRational{1, sampleRate},
                                         AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  // A tick shorter than a frame: the time, rounded by the muxer to its
  // tick, still names one frame.
  if (int64_t(timeBase.num) * sampleRate < timeBase.den)
    return frame;
  // Coarser times (Matroska and ASF count in milliseconds) land near the
  // frame. Where every decoded frame after the first has one size, the
  // frames start on a grid from the first one's end, and the nearest
  // point on it is the one; else the time tells nothing exact.
  if (!uniformFrames || size <= 0 || (frameSize != 0 && size != frameSize))
    return INT64_MAX;
  if (frame < firstFrameSize / 2)
    return 0;
  return firstFrameSize + int64_t(std::llround(double(frame - firstFrameSize) / double(size))) * size;
}

bool SoundMediaDecoder::convert(const AVFrame& frame) {
  converted.clear();
  if (frame.nb_samples <= 0)
    return true;
  if (frame.sample_rate < 1 || frame.sample_rate > kMaxSampleRate || frame.ch_layout.nb_channels < 1)
    return false;
  AVChannelLayout in;
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, frame.ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0)
    return false;
  char name[256] = {};
  av_channel_layout_describe(&in, name, sizeof name);
  if (!converter || frame.format != converterFormat || frame.sample_rate != converterRate || converterLayout != name) {
    swr_free(&converter);
    outputChannels = in.nb_channels == 1 ? 1 : 2;
    AVChannelLayout out;
    av_channel_layout_default(&out, outputChannels);
    const int made = swr_alloc_set_opts2(&converter, &out, AV_SAMPLE_FMT_S16, sampleRate, &in,
                                         AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(converter) < 0) {
      swr_free(&converter);
      av_channel_layout_uninit(&in);
      return false;
    }
    converterFormat = frame.format;
    converterRate = frame.sample_rate;
    converterLayout = name;
  }
  av_channel_layout_uninit(&in);
  const int capacity = swr_get_out_samples(converter, frame.nb_samples);
  if (capacity <= 0)
    return capacity == 0;
  converted.resize(size_t(capacity) * 2);
  uint8_t* output = reinterpret_cast<uint8_t*>(converted.data());
  const int got = swr_convert(converter, &output, capacity, const_cast<const uint8_t**>(frame.extended_data),
                              frame.nb_samples);
  if (got < 0)
    return false;
  if (outputChannels == 1) {
    // Spread back to front so that no sample is overwritten before it is copied.
    for (int f = got - 1; f >= 0; --f)
      converted[2 * size_t(f)] = converted[2 * size_t(f) + 1] = converted[size_t(f)];
  }
  converted.resize(size_t(got) * 2);
  return true;
}

size_t SoundMediaDecoder::read(int16_t* frames, size_t count) {
  size_t done = 0;
  while (done < count && !atEnd) {
    const size_t available = pending.size() / 2 - pendingOffset;
    if (available == 0) {
      atEnd = !decodeNext(false);
      continue;
    }
    const size_t take = std::min(available, count - done);
    std::memcpy(frames + 2 * done, pending.data() + 2 * pendingOffset, take * 2 * sizeof(int16_t));
    pendingOffset += take;
    done += take;
  }
  return done;
}

bool SoundMediaDecoder::skipTo(int64_t frame) {
  for (;;) {
    const int64_t end = pendingFirst + int64_t(pending.size() / 2);
    if (frame < end) {
      pendingOffset = size_t(std::max<int64_t>(0, frame - pendingFirst));
      return true;
    }
    if (!decodeNext(false))
      return false;
  }
}

bool SoundMediaDecoder::seek(int64_t frame) {
  if (frame < 0)
    frame = 0;
  if (frameCount >= 0 && frame >= frameCount) {
    atEnd = true;
    return false;
  }
  // Close ahead of what is decoded (or inside it), decoding on is cheapest.
  const int64_t position = pendingFirst + int64_t(pendingOffset);
  const int64_t margin = std::max<int64_t>(sampleRate, prerollFrames);
  if (codec && !atEnd && frame >= pendingFirst && frame - position < margin) {
    atEnd = !skipTo(frame);
    return !atEnd;
  }
  const int64_t from = frame - margin;
  if (codec && seekable && from > 0) {
    const AVRational timeBase = format->streams[streamIndex]->time_base;
    const int64_t time = startTime + av_rescale_q(from, AVRational{1, sampleRate}, timeBase);
    if (avformat_seek_file(format, streamIndex, INT64_MIN, time, time, 0) >= 0) {
      avcodec_flush_buffers(codec);
      swr_free(&converter);
      converterRate = 0;
      draining = atEnd = false;
      pending.clear();
      // A packet placed after the frame (a container that seeks coarsely)
      // is no start: then from the beginning.
      if (decodeNext(true) && pendingFirst <= frame) {
        atEnd = !skipTo(frame);
        return !atEnd;
      }
    }
  }
  if (!restart())
    return false;
  atEnd = !skipTo(frame);
  return !atEnd;
}

}  // namespace tovel::sound
