/*
 * Decodes a slice of an open file through libsndfile. The slice functions present it as a virtual
 * file whose position 0 is the slice's first byte; open() connects them to a handle, on which
 * read() and seek() then work in frames. The decoder owns both the file and the Slice that the
 * handle's callbacks use.
 */
#include "SoundFileDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace {

using Slice = SoundFileDecoder::Slice;

sf_count_t sliceLength(void* user) {
  return static_cast<Slice*>(user)->length;
}

sf_count_t sliceSeek(sf_count_t offset, int whence, void* user) {
  auto* slice = static_cast<Slice*>(user);
  sf_count_t target = offset;
  if (whence == SEEK_CUR)
    target += slice->position;
  else if (whence == SEEK_END)
    target += slice->length;
  // The end itself is a valid target; a read from there returns 0.
  if (target < 0 || target > slice->length)
    return -1;
  slice->position = target;
  return target;
}

sf_count_t sliceRead(void* data, sf_count_t count, void* user) {
  auto* slice = static_cast<Slice*>(user);
  // Keeps reads inside the slice: at position 90 of a 100-byte slice, a request for 64 bytes gets
  // 10.
  count = std::min(count, slice->length - slice->position);
  if (count <= 0)
    return 0;
  // Placing the file before each read lets sliceSeek get by with changing the position alone.
  if (fseeko(slice->file, slice->begin + slice->position, SEEK_SET) != 0)
    return 0;
  size_t got = std::fread(data, 1, static_cast<size_t>(count), slice->file);
  slice->position += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}

sf_count_t sliceWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t sliceTell(void* user) {
  return static_cast<Slice*>(user)->position;
}

SF_VIRTUAL_IO sliceIO = {sliceLength, sliceSeek, sliceRead, sliceWrite, sliceTell};

}  // namespace

SoundFileDecoder::SoundFileDecoder(std::FILE* file, int64_t begin, int64_t length)
    : slice{file, begin, length, 0} {}

SoundFileDecoder::~SoundFileDecoder() {
  // The handle goes first, while the file and slice behind its callbacks still exist.
  if (handle)
    sf_close(handle);
  std::fclose(slice.file);
}

kesh::Ptr<SoundFileDecoder> SoundFileDecoder::open(std::FILE* file, int64_t begin, int64_t length,
                                                         std::string& error) {
  // Owns the file from here on, so each failure return below closes it through the destructor.
  kesh::Ptr<SoundFileDecoder> decoder(new SoundFileDecoder(file, begin, length));
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  // The handle keeps the slice's address, so this must be the decoder's own member and not a local
  // copy.
  decoder->handle = sf_open_virtual(&sliceIO, SFM_READ, &info, &decoder->slice);
  if (!decoder->handle) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    error = "no audio in the file";
    return nullptr;
  }
  decoder->sampleRate = info.samplerate;
  decoder->fileChannels = info.channels;
  decoder->outputChannels = std::min(info.channels, 2);
  decoder->frameCount = info.seekable ? info.frames : -1;
  // Whole-number conversion without clipping surprises: float files that
  // exceed full scale are clipped rather than wrapped.
  sf_command(decoder->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return decoder;
}

size_t SoundFileDecoder::read(int16_t* frames, size_t count) {
  if (atEnd || count == 0)
    return 0;
  if (fileChannels <= 2) {
    sf_count_t got = sf_readf_short(handle, frames, static_cast<sf_count_t>(count));
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  // More than two channels: even channels go left, odd ones right.
  mixBuffer.resize(count * static_cast<size_t>(fileChannels));
  sf_count_t got = sf_readf_short(handle, mixBuffer.data(), static_cast<sf_count_t>(count));
  if (got <= 0)
    return 0;
  // Dividing each side by its own channel count keeps the average within 16 bits. Five channels
  // give three on the left (0, 2, 4) and two on the right (1, 3).
  int leftCount = (fileChannels + 1) / 2;
  int rightCount = fileChannels / 2;
  for (sf_count_t f = 0; f < got; ++f) {
    const int16_t* in = mixBuffer.data() + f * fileChannels;
    int left = 0, right = 0;
    for (int c = 0; c < fileChannels; ++c)
      (c % 2 ? right : left) += in[c];
    frames[2 * f] = static_cast<int16_t>(left / leftCount);
    frames[2 * f + 1] = static_cast<int16_t>(right / rightCount);
  }
  return static_cast<size_t>(got);
}

bool SoundFileDecoder::seek(int64_t frame) {
  if (frame < 0)
    frame = 0;
  // For a frame at or past a known end sf_seek is not called and the handle stays where it was;
  // atEnd stops read() from carrying on from there. With an unknown length (-1) only sf_seek
  // decides.
  atEnd = (frameCount >= 0 && frame >= frameCount) || sf_seek(handle, frame, SEEK_SET) < 0;
  return !atEnd;
}
