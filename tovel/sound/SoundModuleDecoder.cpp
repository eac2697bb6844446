#include "SoundModuleDecoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

namespace tovel::sound {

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
  // No dither: the same frame decodes to the same samples however it was
  // reached, so a render from any time equals that stretch of one from 0.
  openmpt_module_ctl_set_integer(module, "dither", 0);
  return kesh::Ptr<SoundModuleDecoder>(new SoundModuleDecoder(module, rate));
}

SoundModuleDecoder::SoundModuleDecoder(openmpt_module* module, int rate)
    : module(module), rate(rate),
      frameCount(static_cast<int64_t>(std::llround(openmpt_module_get_duration_seconds(module) * rate))) {
  rowStarts.push_back({0, openmpt_module_get_current_order(module), openmpt_module_get_current_row(module)});
}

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
  atEnd = frame >= frameCount;
  if (atEnd)
    return false;
  auto after = std::upper_bound(rowStarts.begin(), rowStarts.end(), frame,
                                [](int64_t f, const RowStart& start) { return f < start.frame; });
  const RowStart start = *std::prev(after);
  goTo(start);
  // Inside the rows known, the frame lies in this row; past them, the way
  // on is rendered with an eye on the rows.
  if (after != rowStarts.end())
    atEnd = !skip(frame - start.frame);
  else
    atEnd = !skipNoting(start, frame - start.frame);
  return !atEnd;
}

void SoundModuleDecoder::goTo(const RowStart& start) {
  if (start.frame == 0)
    openmpt_module_set_position_seconds(module, 0.0);
  else
    openmpt_module_set_position_order_row(module, start.order, start.row);
}

bool SoundModuleDecoder::skip(int64_t frames) {
  int16_t dropped[2 * 1024];
  while (frames > 0) {
    size_t got = openmpt_module_read_interleaved_stereo(module, rate, size_t(std::min<int64_t>(frames, 1024)), dropped);
    if (got == 0)
      return false;
    frames -= int64_t(got);
  }
  return true;
}

bool SoundModuleDecoder::skipNoting(RowStart start, int64_t frames) {
  // libopenmpt moves to the next row as it renders that row's first frame.
  // So the bulk of a row is rendered in one go, up to 90 % of the length
  // its speed and tempo give, and the rest frame by frame: the frame that
  // moves the row is the new row's first. Where a row ends sooner than
  // foreseen (a tempo mode that counts otherwise), its end is missed; the
  // next row is then rendered frame by frame and found again.
  int16_t dropped[2 * 1024];
  int64_t position = start.frame;
  const int64_t until = start.frame + frames;
  bool known = true;  // `start` is a row start found exactly
  while (position < until) {
    int64_t step = 1;
    if (known) {
      const int speed = openmpt_module_get_current_speed(module), tempo = openmpt_module_get_current_tempo(module);
      if (speed > 0 && tempo > 0) {
        const double rowFrames = 2.5 * speed * rate / tempo;
        step = std::max<int64_t>(1, start.frame + int64_t(0.9 * rowFrames) - position);
      }
    }
    step = std::min<int64_t>({step, until - position, 1024});
    size_t got = openmpt_module_read_interleaved_stereo(module, rate, size_t(step), dropped);
    if (got == 0)
      return false;
    position += int64_t(got);
    const int order = openmpt_module_get_current_order(module), row = openmpt_module_get_current_row(module);
    if (order == start.order && row == start.row)
      continue;
    known = got == 1;
    start = {position - 1, order, row};
    if (known && start.frame > rowStarts.back().frame)
      rowStarts.push_back(start);
  }
  return true;
}

}  // namespace tovel::sound
