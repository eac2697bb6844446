/*
 * Loads a whole tracker module from memory with libopenmpt and renders it as interleaved 16-bit
 * stereo at the rate fixed in open(). The module handle that open() creates goes to the
 * constructor, and the destructor destroys it. The length in frames is worked out once from the
 * module's duration. seek() compares its target with that length and sets a flag that makes read()
 * return nothing until a later seek lands inside the song.
 */
#include "SoundModuleDecoder.h"

#include <libopenmpt/libopenmpt.h>

#include <cmath>

bool SoundModuleDecoder::probe(const std::vector<unsigned char>& header, uint64_t fileSize) {
  // Silent: a file that is no module is the common case, not a fault.
  int result = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, header.data(),
                                         header.size(), fileSize, openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, nullptr, nullptr);
  return result == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

size_t SoundModuleDecoder::probeSize() {
  return openmpt_probe_file_header_get_recommended_size();
}

kesh::Ptr<SoundModuleDecoder> SoundModuleDecoder::open(const std::vector<unsigned char>& bytes,
                                                             int rate, std::string& error) {
  int code = 0;
  const char* message = nullptr;
  // The message is a string that libopenmpt allocates, so both paths below free it, the failing
  // one only after copying its text into the error.
  openmpt_module* module =
      openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_store, &code, &code, &message, nullptr);
  if (!module) {
    error = message ? message : "not a module libopenmpt can load";
    openmpt_free_string(message);
    return nullptr;
  }
  openmpt_free_string(message);
  // A seek into the middle of a held note plays that note, as the show
  // expects when it jumps around in time.
  openmpt_module_ctl_set_boolean(module, "seek.sync_samples", 1);
  return kesh::Ptr<SoundModuleDecoder>(new SoundModuleDecoder(module, rate));
}

// The length is rounded to the nearest frame: 2.5 s at 44100 Hz gives 110250.
SoundModuleDecoder::SoundModuleDecoder(openmpt_module* module, int rate)
    : module(module), rate(rate),
      frameCount(static_cast<int64_t>(std::llround(openmpt_module_get_duration_seconds(module) * rate))) {}

SoundModuleDecoder::~SoundModuleDecoder() {
  openmpt_module_destroy(module);
}

// The count is in frames, so the buffer must hold twice as many samples.
size_t SoundModuleDecoder::read(int16_t* frames, size_t count) {
  if (atEnd)
    return 0;
  return openmpt_module_read_interleaved_stereo(module, rate, count, frames);
}

bool SoundModuleDecoder::seek(int64_t frame) {
  if (frame < 0)
    frame = 0;
  // A target equal to the length already counts as the end. The module then keeps its old
  // position, and only this flag silences read().
  atEnd = frame >= frameCount;
  if (atEnd)
    return false;
  // libopenmpt takes seconds here: frame 66150 at 44100 Hz becomes 1.5.
  openmpt_module_set_position_seconds(module, static_cast<double>(frame) / rate);
  return true;
}
