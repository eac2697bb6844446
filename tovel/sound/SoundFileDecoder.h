#pragma once

#include <kesh/Ptr.h>
#include "SoundDecoder.h"

#include <cstdio>
#include <vector>

struct sf_private_tag;

// Decodes the sampled formats through libsndfile, reading a slice of an
// open file through its virtual I/O so that an offset and a length apply.
class SoundFileDecoder : public SoundDecoder {
public:
  // Takes `file` over (closed on failure too). Null with `error` set when
  // the slice holds no format libsndfile reads.
  [[nodiscard]] static kesh::Ptr<SoundFileDecoder> open(std::FILE* file, int64_t begin, int64_t length,
                                                std::string& error);
  ~SoundFileDecoder() override;

  int getSampleRate() const override { return sampleRate; }
  int getChannelCount() const override { return outputChannels; }
  int64_t getFrameCount() const override { return frameCount; }
  size_t read(int16_t* frames, size_t frameCount) override;
  bool seek(int64_t frame) override;

  // The libsndfile virtual I/O callbacks reach the slice through this.
  struct Slice {
    std::FILE* file;
    int64_t begin;
    int64_t length;
    int64_t position;  // relative to begin
  };

private:
  SoundFileDecoder(std::FILE* file, int64_t begin, int64_t length);

  Slice slice;
  sf_private_tag* handle = nullptr;
  int sampleRate = 0;
  int fileChannels = 0;
  int outputChannels = 0;
  int64_t frameCount = -1;
  bool atEnd = false;
  std::vector<int16_t> mixBuffer;  // for files with more than two channels
};
