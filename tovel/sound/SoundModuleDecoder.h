#pragma once

#include <kesh/Ptr.h>
#include "SoundDecoder.h"

#include <vector>

struct openmpt_module;

// Renders tracker modules through libopenmpt, stereo, at a fixed rate,
// playing the song once.
class SoundModuleDecoder : public SoundDecoder {
public:
  // True when `header` (the first bytes of a file of `fileSize` bytes)
  // looks like a module; `header` should hold probeSize() bytes or the
  // whole file.
  static bool probe(const std::vector<unsigned char>& header, uint64_t fileSize);
  static size_t probeSize();
  // Null with `error` set when libopenmpt cannot load `bytes`.
  [[nodiscard]] static kesh::Ptr<SoundModuleDecoder> open(const std::vector<unsigned char>& bytes, int rate,
                                                  std::string& error);
  ~SoundModuleDecoder() override;

  int getSampleRate() const override { return rate; }
  int getChannelCount() const override { return 2; }
  int64_t getFrameCount() const override { return frameCount; }
  size_t read(int16_t* frames, size_t frameCount) override;
  bool seek(int64_t frame) override;

private:
  SoundModuleDecoder(openmpt_module* module, int rate);

  openmpt_module* module;
  int rate;
  int64_t frameCount;
  bool atEnd = false;
};
