#pragma once

#include <kesh/Ptr.h>
#include "SoundDecoder.h"

#include <vector>

// The library's own type, in the global namespace where it is.
struct openmpt_module;

namespace tovel::sound {

// Renders tracker modules through libopenmpt, stereo, at a fixed rate,
// playing the song once.
//
// Seeks are exact to the frame: a seek plays what playing from the start
// plays at that frame. libopenmpt seeks only to the start of a row, and the
// time it gives a row is counted at its own rate (48000 Hz ticks), not at
// ours, so it drifts from the frames rendered (0.08 % at tempo 127). The
// decoder therefore learns each row's true first frame by rendering: a seek
// goes to the last row start it knows at or before the frame and renders
// the rest of the way, noting the row starts it passes. The first seek deep
// into a song renders the way there once (about a thousand times faster
// than real time); later ones render at most a row.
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

  struct RowStart {
    int64_t frame;  // the row's first frame, counted from the song's start
    int order, row;
  };
  void goTo(const RowStart& start);
  // Renders and drops `frames` frames from the start of the row `start`,
  // noting the row starts it passes. False at the song's end.
  bool skipNoting(RowStart start, int64_t frames);
  bool skip(int64_t frames);

  openmpt_module* module;
  int rate;
  int64_t frameCount;
  bool atEnd = false;
  std::vector<RowStart> rowStarts;  // by frame; the first is the song's start
};

}  // namespace tovel::sound
