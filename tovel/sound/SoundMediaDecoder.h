#pragma once

#include <kesh/Ptr.h>
#include "FileSlice.h"
#include "SoundDecoder.h"

#include <cstdio>
#include <string>
#include <vector>

// The libraries' own types, in the global namespace where they are.
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

namespace tovel::sound {

// Decodes, through FFmpeg's demuxers and decoders, what neither libsndfile
// nor libopenmpt reads: AAC in MP4 or M4A, Opus in Matroska, WebM or MP4,
// WMA, and the like. The first audio stream of the slice is decoded (a
// video's sound track too); every other stream is skipped unread. The
// slice is read through its own I/O callbacks, and the demuxers may open no
// other file or URL: a playlist or a reference to outside media is refused.
//
// Mono is doubled onto both sides at its own level; more channels are
// mixed down by libswresample's standard matrix, as SoundFileDecoder does.
// A stream whose rate changes midway is resampled to its first rate.
//
// Frames are counted from the first one decoding delivers (after the
// encoder's delay, which the container states, is dropped). Seeks are exact
// to the frame: the demuxer goes to a packet well before it (a second, or
// the codec's preroll when longer, so that the decoder's state has
// settled), and the frames up to it are decoded and dropped. A seek less
// than that ahead decodes on. The packet's time places its frame: exactly
// where the container's tick is shorter than a frame (MP4, Ogg); where it
// counts in milliseconds (Matroska, WebM, ASF), by snapping to the grid of
// the codec's frames, which holds while every frame after the first has
// had one size. Where neither places it (no times, frames of changing size,
// a demuxer that lands after the frame), decoding starts again from the
// beginning. The samples after a seek equal those decoded from 0 within
// the decoder's rounding; a codec that draws noise (AAC's noise
// substitution) or predicts from far back (Opus's band energies, settled
// within the second) may differ in the last bits.
//
// A length claimed beyond a day counts as none (-1). A damaged frame is
// passed over; a demuxer that stops moving through the file ends the music.
class SoundMediaDecoder : public SoundDecoder {
public:
  // Takes `file` over (closed on failure too). Null with `error` set when
  // the slice holds no audio FFmpeg decodes.
  [[nodiscard]] static kesh::Ptr<SoundMediaDecoder> open(std::FILE* file, int64_t begin, int64_t length,
                                                         std::string& error);
  ~SoundMediaDecoder() override;

  int getSampleRate() const override { return sampleRate; }
  int getChannelCount() const override { return 2; }
  int64_t getFrameCount() const override { return frameCount; }
  size_t read(int16_t* frames, size_t frameCount) override;
  bool seek(int64_t frame) override;

private:
  SoundMediaDecoder(std::FILE* file, int64_t begin, int64_t length);
  // Opens the container and the codec from the slice's first byte, and
  // decodes the first frame, whose time becomes frame 0.
  bool start(std::string& error);
  void stop();
  // Decodes the next frame into `pending`; false at the end or after an
  // error. `anchor`: place it by its own time, not after the one before.
  bool decodeNext(bool anchor);
  bool convert(const AVFrame& decoded);
  // The index of the frame decoding from 0 gives at `time` (the stream's
  // time base), whose frame has `size` frames; INT64_MAX when that is not
  // known exactly.
  int64_t place(int64_t time, int64_t size) const;
  // Drops frames until `frame` is the next one read() delivers.
  bool skipTo(int64_t frame);
  bool restart();

  // Read by FFmpeg's I/O callbacks.
  FileSlice slice;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  SwrContext* converter = nullptr;
  int streamIndex = -1;
  int sampleRate = 0;
  int64_t frameCount = -1;
  int64_t startTime = 0;  // of frame 0, in the stream's time base
  int64_t prerollFrames = 0;
  // Sizes of the decoded frames, which place exactly a frame whose time is
  // given coarsely: the first one's, and the one all later ones have had
  // (0 until one is seen). A frame of another size is allowed only last.
  int64_t firstFrameSize = 0, frameSize = 0;
  bool uniformFrames = true, afterOddFrame = false;
  bool seekable = true;  // the container places a packet by time
  bool draining = false;  // the decoder has been told that no packet follows
  bool atEnd = false;
  // The converter's settings for the frames it was last given.
  int converterFormat = -1, converterRate = 0;
  std::string converterLayout;
  int outputChannels = 2;
  // The decoded frame not yet delivered, as stereo: `pendingFirst` is the
  // index of its first frame, `pendingOffset` the frames of it delivered.
  std::vector<int16_t> pending, converted;
  int64_t pendingFirst = 0;
  size_t pendingOffset = 0;
  int64_t pendingTime = 0;  // its time in the stream's time base, or AV_NOPTS_VALUE
};

}  // namespace tovel::sound
