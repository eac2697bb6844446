/*
 * Encodes pictures and sound with FFmpeg and muxes them into one file, on a worker thread fed
 * through a short queue. open() builds the encoders, converters and container and writes the
 * header before it starts the worker. After that the caller only copies bytes into the queue, and
 * the worker converts each job, sends it to its encoder and drains the packets into the file.
 * finish() lets the queue run empty and joins the worker, and only then flushes the encoders on
 * the calling thread. The FFmpeg objects need no lock because of that order; the mutex covers just
 * the queue and its flags.
 */
#include <tovel/video/VideoEncoder.h>
#include <tovel/video/Yuv420.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tovel::video {

namespace {

// Sound is resampled to this rate whatever it came in at, and sound timestamps count in samples of
// it.
constexpr int kSoundRate = 48000;
// Pictures and sound waiting for the encoding thread; the caller waits
// when it is this far ahead.
constexpr std::size_t kQueued = 4;
// x264's presets, fastest first.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace

// Keeps the FFmpeg types out of the header. The pointers start null and are filled in step by step
// by open(), so a State may be destroyed half built.
struct VideoEncoder::State {
  VideoFormat format;
  std::string name;  // in messages
  bool yuv420 = false;  // 8-bit yuv420p: takes converted pictures
  AVFormatContext* output = nullptr;
  bool headerWritten = false;

  AVCodecContext* video = nullptr;
  AVStream* videoStream = nullptr;
  // The reused target of the scaler; pictures in 8-bit yuv420p go through `converted` instead.
  AVFrame* picture = nullptr;
  // Points into a converted picture's bytes for the time it is sent; the
  // encoder copies what it keeps.
  AVFrame* converted = nullptr;
  // RGBA to anything but 8-bit yuv420p; that one is converted by
  // convertToYuv420, into `yuv`, as a render converts on the GPU.
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> yuv;
  // Also the timestamp of the next picture, as the time base is one tick a frame.
  std::int64_t picturesSent = 0;

  AVCodecContext* sound = nullptr;
  AVStream* soundStream = nullptr;
  AVFrame* soundFrame = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::int64_t soundSent = 0;  // samples at kSoundRate
  // The resampler's output, one plane per channel, on its way to the fifo.
  std::vector<float> planes[2];

  AVPacket* packet = nullptr;

  // What the caller hands over, encoded in order by the worker: the
  // converter, the encoders and the muxer are only ever used by one thread
  // at a time (the worker from open() until finish() joins it).
  struct Job {
    VideoEncoder::Job kind = VideoEncoder::Job::SOUND;
    std::vector<std::uint8_t> bytes;
    // Only meaningful for SOUND; the size of a picture follows from the format.
    std::size_t soundFrames = 0;
  };
  std::thread worker;
  // Guards queue, spare, closing and failed.
  std::mutex mutex;
  // Shared by both sides: the caller waits on it for room, the worker for jobs or closing.
  std::condition_variable changed;
  std::deque<Job> queue;
  std::vector<std::vector<std::uint8_t>> spare;  // picture buffers to reuse
  bool closing = false;
  // Never cleared once set: enqueue() then refuses new jobs and the worker discards those still
  // queued.
  bool failed = false;

  // The free functions accept null, so this also cleans up after an open() that stopped early. The
  // worker must be joined by now, since destroying a joinable std::thread ends the program.
  ~State() {
    av_packet_free(&packet);
    av_audio_fifo_free(fifo);
    swr_free(&resampler);
    av_frame_free(&soundFrame);
    avcodec_free_context(&sound);
    sws_freeContext(scaler);
    av_frame_free(&converted);
    av_frame_free(&picture);
    avcodec_free_context(&video);
    if (output) {
      if (output->pb)
        avio_closep(&output->pb);
      avformat_free_context(output);
    }
  }
};

VideoEncoder::VideoEncoder() : state(new State) {}

VideoEncoder::~VideoEncoder() {
  // The worker starts only after the header is written, so this condition covers every case in
  // which a thread may still be running and using the state.
  if (!finished && state->headerWritten)
    (void)finish();
  delete state;
}

bool VideoEncoder::fail(const std::string& what, int code) {
  error = code ? what + ": " + describe(code) : what;
  return false;
}

kesh::Ptr<VideoEncoder> VideoEncoder::open(const std::string& path, const VideoFormat& format,
                                           std::string& error, const std::string& shownAs) {
  // The libraries' own chatter stays off the terminal; failures reach
  // the user through `error`.
  av_log_set_level(AV_LOG_ERROR);
  kesh::Ptr<VideoEncoder> encoder(new VideoEncoder);
  State& s = *encoder->state;
  s.format = format;
  s.name = shownAs.empty() ? path : shownAs;
  auto failed = [&](const std::string& what, int code = 0) {
    encoder->fail(what, code);
    error = encoder->error;
    return nullptr;
  };

  if (format.width == 0 || format.height == 0 || format.fps == 0 || format.fpsDenominator == 0)
    return failed("a video needs a size and a frame rate");
  const bool h264 = !format.alpha;
  // 4:2:0 chroma has half the width and half the height, so an odd side such as 641 has no whole
  // number of chroma samples.
  if (h264 && (format.width % 2 || format.height % 2))
    return failed("H.264 in yuv420p needs an even width and height; " + std::to_string(format.width) + "x" +
                  std::to_string(format.height) + " is not");
  if (format.bits != 8 && format.bits != 10)
    return failed("a video has 8 or 10 bits a sample, not " + std::to_string(format.bits));
  if (format.alpha && format.bits != 8)
    return failed("10 bits a sample is for H.264; a video with alpha is FFV1 (8 bits) or ProRes 4444 (10 bits)");
  if (format.alpha && (format.crf >= 0 || !format.preset.empty()))
    return failed("a quality and a preset are for H.264, not for a video with alpha");
  // Only the upper bound is checked, because a negative value stands for the default of 18.
  if (format.crf > 51)
    return failed("the quality (CRF) goes from 0 to 51, not " + std::to_string(format.crf));
  if (!format.preset.empty() && !isPreset(format.preset))
    return failed("unknown preset '" + format.preset + "': give one of " + presetNames());
  // The container is guessed from the suffix of the real path, not from `shownAs`, so a temporary
  // name has to keep the suffix of the final one.
  int code = avformat_alloc_output_context2(&s.output, nullptr, nullptr, path.c_str());
  if (code < 0 || !s.output)
    return failed("cannot tell the video container from the name '" + s.name + "'", code);
  const std::string container = s.output->oformat->name;
  const bool mov = container.find("mov") != std::string::npos;
  const bool mkv = container.find("matroska") != std::string::npos;
  if (format.alpha && !mov && !mkv)
    return failed("a video with alpha needs a name ending in .mkv (FFV1) or .mov (ProRes 4444), not '" + s.name +
                  "'");

  // What each output is: H.264 in 8 or 10 bits; with alpha, lossless
  // RGBA in FFV1, or ProRes 4444 with its alpha plane.
  const char* encoderName = h264 ? "libx264" : mkv ? "ffv1" : "prores_ks";
  // FFV1 stores the RGB values themselves, so going from RGBA to BGRA only reorders bytes and
  // loses nothing. The other formats are YUV and need a colour matrix.
  AVPixelFormat pixels = h264 ? (format.bits == 10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P)
                         : mkv ? AV_PIX_FMT_BGRA
                               : AV_PIX_FMT_YUVA444P10LE;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (!codec)
    return failed(std::string("this FFmpeg has no ") + (h264 ? "H.264" : mkv ? "FFV1" : "ProRes") +
                  " encoder (" + encoderName + "); install a libavcodec built with it");
  s.videoStream = avformat_new_stream(s.output, nullptr);
  s.video = avcodec_alloc_context3(codec);
  if (!s.videoStream || !s.video)
    return failed("out of memory for the video stream");
  const int rate = int(format.fps), base = int(format.fpsDenominator);
  s.video->width = int(format.width);
  s.video->height = int(format.height);
  // One tick a frame: frame k is at k · base / rate seconds exactly.
  s.video->time_base = AVRational{base, rate};
  s.video->framerate = AVRational{rate, base};
  s.video->pix_fmt = pixels;
  // A keyframe at least about every two seconds, which bounds how far a player must decode after a
  // seek: 60 / 1 gives 120 frames, 30000 / 1001 gives 59.94, rounded to 60.
  s.video->gop_size = std::max(1, int(std::lround(2.0 * rate / base)));
  // Tags the stream with the matrix and range the pictures are converted with; players read these
  // to turn YUV back into RGB. BGRA has no matrix to name.
  if (pixels != AV_PIX_FMT_BGRA) {
    s.video->color_range = AVCOL_RANGE_MPEG;
    s.video->colorspace = AVCOL_SPC_BT709;
    s.video->color_primaries = AVCOL_PRI_BT709;
    s.video->color_trc = AVCOL_TRC_BT709;
  }
  if (h264) {
    // Visually clean for upload at CRF 18; the preset keeps encoding (on
    // its own thread) within the time playback takes to draw a frame.
    av_opt_set(s.video->priv_data, "preset", format.preset.empty() ? "superfast" : format.preset.c_str(), 0);
    av_opt_set(s.video->priv_data, "crf", std::to_string(format.crf < 0 ? 18 : format.crf).c_str(), 0);
    if (format.bits == 10)
      av_opt_set(s.video->priv_data, "profile", "high10", 0);
  } else if (mov) {
    av_opt_set(s.video->priv_data, "profile", "4444", 0);
    av_opt_set_int(s.video->priv_data, "alpha_bits", 16, 0);
    s.video->codec_tag = MKTAG('a', 'p', '4', 'h');
  }
  // Some containers keep the codec's setup data in the file header instead of in the packets. The
  // encoder must know this before avcodec_open2.
  if (s.output->oformat->flags & AVFMT_GLOBALHEADER)
    s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((code = avcodec_open2(s.video, codec, nullptr)) < 0)
    return failed(std::string("cannot start the ") + encoderName + " encoder", code);
  // Only a wish: avformat_write_header may choose another time base for the stream, which is why
  // drain() rescales timestamps.
  s.videoStream->time_base = s.video->time_base;
  s.videoStream->avg_frame_rate = s.video->framerate;
  // Has to follow avcodec_open2, which is what fills in the setup data copied here.
  avcodec_parameters_from_context(s.videoStream->codecpar, s.video);

  s.yuv420 = pixels == AV_PIX_FMT_YUV420P;
  s.picture = av_frame_alloc();
  s.converted = av_frame_alloc();
  if (!s.picture || !s.converted)
    return failed("out of memory for a picture");
  s.picture->format = pixels;
  s.picture->width = s.video->width;
  s.picture->height = s.video->height;
  if ((code = av_frame_get_buffer(s.picture, 0)) < 0)
    return failed("out of memory for a picture", code);
  // Source and target have the same size, so this changes only the pixel format.
  if (!s.yuv420)
    s.scaler = sws_getContext(s.video->width, s.video->height, AV_PIX_FMT_RGBA, s.video->width,
                              s.video->height, pixels, SWS_POINT, nullptr, nullptr, nullptr);
  if (!s.yuv420 && !s.scaler)
    return failed(std::string("cannot convert RGBA pictures to ") + av_get_pix_fmt_name(pixels));
  if (s.scaler && pixels != AV_PIX_FMT_BGRA) {
    // Full-range RGB in, BT.709 limited range out, as the stream says.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 and the 0 are full range in and limited range out. The last three values leave
    // brightness, contrast and saturation alone, with 1 << 16 being 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(s.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }

  // With 0 channels s.sound stays null, which is how addSound() and finish() tell that the file
  // has no sound.
  if (format.channels > 0) {
    if (format.channels > 2 || format.sampleRate <= 0)
      return failed("sound must be mono or stereo at a positive rate");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
      return failed("this FFmpeg has no AAC encoder");
    s.soundStream = avformat_new_stream(s.output, nullptr);
    s.sound = avcodec_alloc_context3(aac);
    if (!s.soundStream || !s.sound)
      return failed("out of memory for the sound stream");
    s.sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.sound->sample_rate = kSoundRate;
    av_channel_layout_default(&s.sound->ch_layout, 2);
    s.sound->bit_rate = 192000;
    s.sound->time_base = AVRational{1, kSoundRate};
    if (s.output->oformat->flags & AVFMT_GLOBALHEADER)
      s.sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((code = avcodec_open2(s.sound, aac, nullptr)) < 0)
      return failed("cannot start the AAC encoder", code);
    s.soundStream->time_base = s.sound->time_base;
    avcodec_parameters_from_context(s.soundStream->codecpar, s.sound);

    AVChannelLayout in;
    av_channel_layout_default(&in, format.channels);
    // Takes interleaved 16-bit samples at the caller's rate and gives planar float stereo at 48
    // kHz, the layout the AAC encoder was opened with; mono is spread over both channels.
    code = swr_alloc_set_opts2(&s.resampler, &s.sound->ch_layout, AV_SAMPLE_FMT_FLTP, kSoundRate, &in,
                               AV_SAMPLE_FMT_S16, format.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (code < 0 || (code = swr_init(s.resampler)) < 0)
      return failed("cannot convert the sound for AAC", code);
    // Starts with room for one encoder frame and grows when more is written. It bridges the
    // caller's block sizes and the fixed frame size AAC needs.
    s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, s.sound->frame_size);
    s.soundFrame = av_frame_alloc();
    if (!s.fifo || !s.soundFrame)
      return failed("out of memory for sound");
  }

  s.packet = av_packet_alloc();
  if (!s.packet)
    return failed("out of memory for packets");
  if (!(s.output->oformat->flags & AVFMT_NOFILE)) {
    if ((code = avio_open(&s.output->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return failed("cannot write '" + s.name + "'", code);
  }
  AVDictionary* options = nullptr;
  // The index goes to the front once the file is complete, so that a
  // viewer can start playing before it has the whole file.
  if (std::string(s.output->oformat->name).find("mp4") != std::string::npos)
    av_dict_set(&options, "movflags", "+faststart", 0);
  code = avformat_write_header(s.output, &options);
  av_dict_free(&options);
  if (code < 0)
    return failed("cannot write '" + s.name + "'", code);
  // From here on the file needs a trailer, so the destructor calls finish() if the caller did not.
  s.headerWritten = true;
  VideoEncoder* self = encoder.get();
  // Comes last so that the worker finds everything set up. It holds a plain pointer to the
  // encoder, which must therefore outlive the thread; finish() joins it.
  s.worker = std::thread([self] { self->work(); });
  return encoder;
}

// Writes out every packet the encoder has ready. Called after each frame sent, it keeps the
// encoder able to take the next one.
bool VideoEncoder::drain(int streamIndex) {
  State& s = *state;
  AVCodecContext* codec = streamIndex == s.videoStream->index ? s.video : s.sound;
  AVStream* stream = streamIndex == s.videoStream->index ? s.videoStream : s.soundStream;
  for (;;) {
    int code = avcodec_receive_packet(codec, s.packet);
    // EAGAIN means the encoder wants more input, EOF that a flushed encoder is empty. Both are the
    // normal end of the loop.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
      return true;
    if (code < 0)
      return fail("encoding failed", code);
    // Matroska, for example, counts in milliseconds: at 60 fps, frame 1 has timestamp 1 in the
    // encoder's time base and 17 in the stream's.
    av_packet_rescale_ts(s.packet, codec->time_base, stream->time_base);
    s.packet->stream_index = streamIndex;
    // Takes over the packet's data and leaves the packet blank, so the same one serves the next
    // round. It also orders packets of both streams by time.
    code = av_interleaved_write_frame(s.output, s.packet);
    if (code < 0)
      return fail("cannot write '" + s.name + "'", code);
  }
}

bool VideoEncoder::encodePicture(const std::uint8_t* bytes, bool yuv) {
  State& s = *state;
  AVFrame* frame = s.picture;
  int code = 0;
  if (!yuv && s.yuv420) {
    // The same bytes as a render converted on the GPU gives the encoder.
    s.yuv.resize(std::size_t(s.format.width) * s.format.height * 3 / 2);
    convertToYuv420(bytes, std::ptrdiff_t(s.format.width) * 4, s.format.width, s.format.height, YuvMatrix::BT709,
                    s.yuv.data());
    bytes = s.yuv.data();
    yuv = true;
  }
  if (yuv) {
    // Not reference-counted: avcodec_send_frame copies what it keeps, so
    // the bytes go back to the queue's spares once it returns.
    const int w = s.video->width, h = s.video->height;
    frame = s.converted;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    frame->data[0] = const_cast<std::uint8_t*>(bytes);
    // The three planes lie back to back without padding. At 640x480, U starts at byte 307200 and V
    // at 384000, and the picture ends at 460800.
    frame->data[1] = frame->data[0] + std::size_t(w) * h;
    frame->data[2] = frame->data[1] + std::size_t(w / 2) * (h / 2);
    frame->linesize[0] = w;
    frame->linesize[1] = frame->linesize[2] = w / 2;
  } else {
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a fresh one in that case, so that scaling does not overwrite it.
    if ((code = av_frame_make_writable(frame)) < 0)
      return fail("out of memory for a picture", code);
    const std::uint8_t* planes[1] = {bytes};
    const int strides[1] = {int(s.format.width) * 4};
    sws_scale(s.scaler, planes, strides, 0, int(s.format.height), frame->data, frame->linesize);
  }
  frame->pts = s.picturesSent++;
  if ((code = avcodec_send_frame(s.video, frame)) < 0)
    return fail("encoding failed", code);
  return drain(s.videoStream->index);
}

bool VideoEncoder::sendSound(bool flush) {
  State& s = *state;
  const int size = s.sound->frame_size;
  // Without `flush` only full frames leave the fifo. With AAC's usual 1024 samples, 1500 waiting
  // samples give one frame and leave 476, which only a flush sends, as the short last frame.
  while (av_audio_fifo_size(s.fifo) >= size || (flush && av_audio_fifo_size(s.fifo) > 0)) {
    int count = std::min(size, av_audio_fifo_size(s.fifo));
    // Drops the old buffer and takes a new one each time, as the encoder may still be reading the
    // last. This clears the frame's fields too, so they are all set again.
    av_frame_unref(s.soundFrame);
    s.soundFrame->nb_samples = count;
    s.soundFrame->format = AV_SAMPLE_FMT_FLTP;
    s.soundFrame->sample_rate = kSoundRate;
    av_channel_layout_copy(&s.soundFrame->ch_layout, &s.sound->ch_layout);
    int code = av_frame_get_buffer(s.soundFrame, 0);
    if (code < 0)
      return fail("out of memory for sound", code);
    av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.soundFrame->data), count);
    s.soundFrame->pts = s.soundSent;
    s.soundSent += count;
    if ((code = avcodec_send_frame(s.sound, s.soundFrame)) < 0)
      return fail("encoding the sound failed", code);
    if (!drain(s.soundStream->index))
      return false;
  }
  return true;
}

bool VideoEncoder::encodeSound(const std::int16_t* frames, std::size_t frameCount) {
  State& s = *state;
  // An upper bound that includes samples held back from earlier calls. 735 frames at 44100 Hz are
  // 1/60 second and become about 800 at 48000 Hz.
  int room = swr_get_out_samples(s.resampler, int(frameCount));
  if (room < 0)
    return fail("cannot convert the sound", room);
  for (auto& plane : s.planes)
    plane.resize(std::size_t(room));
  std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(s.planes[0].data()),
                          reinterpret_cast<std::uint8_t*>(s.planes[1].data())};
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(frames)};
  // Null input makes the resampler give out what it still holds; finish() uses this for the tail
  // of the sound.
  int converted = swr_convert(s.resampler, out, room, frames ? in : nullptr, int(frameCount));
  if (converted < 0)
    return fail("cannot convert the sound", converted);
  if (converted > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(out), converted) < converted)
    return fail("out of memory for sound");
  return sendSound(false);
}

bool VideoEncoder::enqueue(Job kind, const void* bytes, std::size_t size, std::size_t soundFrames) {
  State& s = *state;
  // No worker is left after finish(), so a job queued now would never be encoded.
  if (finished)
    return false;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Also wakes on failure, so the caller learns of it instead of waiting for room.
  s.changed.wait(lock, [&] { return s.queue.size() < kQueued || s.failed; });
  if (s.failed)
    return false;
  State::Job job;
  job.kind = kind;
  job.soundFrames = soundFrames;
  // Sound jobs leave the large picture buffers for pictures.
  if (kind != Job::SOUND && !s.spare.empty()) {
    job.bytes = std::move(s.spare.back());
    s.spare.pop_back();
  }
  // The copy runs unlocked so that the worker is not held up by it. The room found above cannot
  // vanish meanwhile, because only the caller adds jobs.
  lock.unlock();
  const std::uint8_t* begin = static_cast<const std::uint8_t*>(bytes);
  job.bytes.assign(begin, begin + size);
  lock.lock();
  s.queue.push_back(std::move(job));
  s.changed.notify_all();
  return true;
}

void VideoEncoder::work() {
  State& s = *state;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return !s.queue.empty() || s.closing; });
    // `closing` counts only once the queue is empty, so everything handed over before finish() is
    // still dealt with.
    if (s.queue.empty())
      return;
    State::Job job = std::move(s.queue.front());
    s.queue.pop_front();
    // After a failure jobs are still taken off the queue but not encoded, so finish() can join
    // quickly.
    const bool skip = s.failed;
    lock.unlock();
    // Encoding runs without the lock, so the caller can queue the next job meanwhile.
    bool ok = skip || (job.kind != Job::SOUND
                           ? encodePicture(job.bytes.data(), job.kind == Job::YUV)
                           : encodeSound(reinterpret_cast<const std::int16_t*>(job.bytes.data()), job.soundFrames));
    lock.lock();
    if (!ok)
      s.failed = true;
    if (job.kind != Job::SOUND)
      s.spare.push_back(std::move(job.bytes));
    s.changed.notify_all();
  }
}

bool VideoEncoder::addPicture(const std::uint8_t* rgba) {
  return enqueue(Job::RGBA, rgba, std::size_t(state->format.width) * state->format.height * 4, 0);
}

bool VideoEncoder::takesYuv420() const {
  return state->yuv420;
}

bool VideoEncoder::addYuvPicture(const std::uint8_t* yuv) {
  // A misuse by the caller, not an encoding failure, hence an exception and not false.
  if (!state->yuv420)
    throw kesh::Exception("Video stream does not take yuv420p pictures");
  return enqueue(Job::YUV, yuv, std::size_t(state->format.width) * state->format.height * 3 / 2, 0);
}

bool VideoEncoder::isPreset(const std::string& name) {
  for (const char* preset : kPresets)
    if (name == preset)
      return true;
  return false;
}

std::string VideoEncoder::presetNames() {
  std::string names;
  for (const char* preset : kPresets)
    names += (names.empty() ? "" : ", ") + std::string(preset);
  return names;
}

bool VideoEncoder::addSound(const std::int16_t* frames, std::size_t frameCount) {
  if (!state->sound)
    return !finished;
  // Two bytes a sample: 735 stereo frames are 2940 bytes.
  return enqueue(Job::SOUND, frames, frameCount * std::size_t(state->format.channels) * 2, frameCount);
}

bool VideoEncoder::finish() {
  if (finished)
    return error.empty();
  finished = true;
  State& s = *state;
  if (!s.headerWritten)
    return false;
  // After the join this thread alone uses the encoders and the muxer, and it sees any error the
  // worker set.
  if (s.worker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.closing = true;
      s.changed.notify_all();
    }
    s.worker.join();
  }
  bool ok = error.empty();
  if (ok && s.sound) {
    // What the resampler still holds, then the last short frame.
    ok = encodeSound(nullptr, 0) && sendSound(true);
  }
  if (ok) {
    // A null frame starts the flush: the encoder gives up the pictures it was holding back, and
    // drain() runs until EOF.
    avcodec_send_frame(s.video, nullptr);
    ok = drain(s.videoStream->index);
  }
  if (ok && s.sound) {
    avcodec_send_frame(s.sound, nullptr);
    ok = drain(s.soundStream->index);
  }
  // The index is written even after a failure: whatever reached the file
  // stays playable.
  int code = av_write_trailer(s.output);
  // Only the first failure is kept; later ones would hide its cause.
  if (ok && code < 0)
    ok = fail("cannot write '" + s.name + "'", code);
  if (s.output->pb) {
    // Closing writes out what is still buffered, so a full disk may show up only here. It also
    // nulls the pointer, so State's destructor does not close the file again.
    code = avio_closep(&s.output->pb);
    if (ok && code < 0)
      ok = fail("cannot write '" + s.name + "'", code);
  }
  s.headerWritten = false;
  return ok;
}

}  // namespace tovel::video
