#pragma once

#include <kesh/Ptr.h>
#include "FileSlice.h"
#include "SoundDecoder.h"

#include <cstdio>
#include <vector>

// The libraries' own types, in the global namespace where they are.
struct sf_private_tag;
struct SwrContext;

namespace tovel::sound {

// Decodes the sampled formats through libsndfile, reading a slice of an
// open file through its virtual I/O so that an offset and a length apply.
// Mono is doubled onto both sides; more than two channels are mixed down
// by libswresample's standard matrix (centre and surrounds at -3 dB, the
// LFE left out, the whole scaled so that no sum can clip).
class SoundFileDecoder : public SoundDecoder {
public:
  // Takes `file` over (closed on failure too). Null with `error` set when
  // the slice holds no format libsndfile reads.
  [[nodiscard]] static kesh::Ptr<SoundFileDecoder> open(std::FILE* file, int64_t begin, int64_t length,
                                                std::string& error);
  ~SoundFileDecoder() override;

  int getSampleRate() const override { return sampleRate; }
  int getChannelCount() const override { return 2; }
  int64_t getFrameCount() const override { return frameCount; }
  size_t read(int16_t* frames, size_t frameCount) override;
  bool seek(int64_t frame) override;

private:
  SoundFileDecoder(std::FILE* file, int64_t begin, int64_t length);
  // `speakers`: libavutil's channel bit of each file channel, 0 for none.
  bool openMixer(const std::vector<uint64_t>& speakers, std::string& error);

  // Read by libsndfile's virtual I/O callbacks.
  FileSlice slice;
  sf_private_tag* handle = nullptr;
  int sampleRate = 0;
  int fileChannels = 0;
  int64_t frameCount = -1;
  bool atEnd = false;
  // Seeks in a lossy codec are exact because the decoder decodes its way
  // there (about a thousand times faster than real time) from `position`,
  // the frames delivered since the start, or from the start.
  bool exactSeek = true;
  int64_t position = 0;
  // Files with more than two channels: the mixer, and where each channel
  // of the file goes in the mixer's input (its layout's own order).
  SwrContext* mixer = nullptr;
  std::vector<int> mixerSlot;  // -1: left out
  int inputChannels = 0;
  std::vector<float> fileFrames, mixerFrames;
};

}  // namespace tovel::sound
