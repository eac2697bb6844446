#include "SoundFileDecoder.h"

#include <sndfile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cstring>

namespace tovel::sound {

namespace {

sf_count_t sliceLength(void* user) {
  return static_cast<FileSlice*>(user)->length;
}

sf_count_t sliceSeek(sf_count_t offset, int whence, void* user) {
  return static_cast<FileSlice*>(user)->seek(offset, whence);
}

sf_count_t sliceRead(void* data, sf_count_t count, void* user) {
  return std::max<int64_t>(static_cast<FileSlice*>(user)->read(data, count), 0);
}

sf_count_t sliceWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t sliceTell(void* user) {
  return static_cast<FileSlice*>(user)->position;
}

SF_VIRTUAL_IO sliceIO = {sliceLength, sliceSeek, sliceRead, sliceWrite, sliceTell};

// Speaker positions (libavutil's channel bits) of a file without a channel
// map, by its channel count: the order WAV and FLAC define, and the one
// Vorbis and Opus define. Zero: no position known.
constexpr uint64_t kWaveOrder[9][8] = {
    {}, {}, {},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_FRONT_CENTER},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_FRONT_CENTER, AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_FRONT_CENTER, AV_CH_LOW_FREQUENCY, AV_CH_BACK_LEFT,
     AV_CH_BACK_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_FRONT_CENTER, AV_CH_LOW_FREQUENCY, AV_CH_BACK_CENTER,
     AV_CH_SIDE_LEFT, AV_CH_SIDE_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_FRONT_CENTER, AV_CH_LOW_FREQUENCY, AV_CH_BACK_LEFT,
     AV_CH_BACK_RIGHT, AV_CH_SIDE_LEFT, AV_CH_SIDE_RIGHT},
};
constexpr uint64_t kVorbisOrder[9][8] = {
    {}, {}, {},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_CENTER, AV_CH_FRONT_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_CENTER, AV_CH_FRONT_RIGHT, AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_CENTER, AV_CH_FRONT_RIGHT, AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT,
     AV_CH_LOW_FREQUENCY},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_CENTER, AV_CH_FRONT_RIGHT, AV_CH_SIDE_LEFT, AV_CH_SIDE_RIGHT,
     AV_CH_BACK_CENTER, AV_CH_LOW_FREQUENCY},
    {AV_CH_FRONT_LEFT, AV_CH_FRONT_CENTER, AV_CH_FRONT_RIGHT, AV_CH_SIDE_LEFT, AV_CH_SIDE_RIGHT,
     AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT, AV_CH_LOW_FREQUENCY},
};

uint64_t speakerOf(int position) {
  switch (position) {
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return AV_CH_FRONT_CENTER;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return AV_CH_FRONT_LEFT;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return AV_CH_FRONT_RIGHT;
    case SF_CHANNEL_MAP_REAR_CENTER: return AV_CH_BACK_CENTER;
    case SF_CHANNEL_MAP_REAR_LEFT: return AV_CH_BACK_LEFT;
    case SF_CHANNEL_MAP_REAR_RIGHT: return AV_CH_BACK_RIGHT;
    case SF_CHANNEL_MAP_LFE: return AV_CH_LOW_FREQUENCY;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return AV_CH_FRONT_LEFT_OF_CENTER;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return AV_CH_FRONT_RIGHT_OF_CENTER;
    case SF_CHANNEL_MAP_SIDE_LEFT: return AV_CH_SIDE_LEFT;
    case SF_CHANNEL_MAP_SIDE_RIGHT: return AV_CH_SIDE_RIGHT;
    case SF_CHANNEL_MAP_TOP_CENTER: return AV_CH_TOP_CENTER;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return AV_CH_TOP_FRONT_LEFT;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return AV_CH_TOP_FRONT_RIGHT;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return AV_CH_TOP_FRONT_CENTER;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return AV_CH_TOP_BACK_LEFT;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return AV_CH_TOP_BACK_RIGHT;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return AV_CH_TOP_BACK_CENTER;
    default: return 0;
  }
}

// The speaker of each of the file's channels: from the file's own map
// where it has one that names distinct speakers, else from its format's
// order. A file with more channels than the orders know and no map keeps
// its first two as left and right and leaves the others out (zero).
std::vector<uint64_t> speakersOf(SNDFILE* handle, const SF_INFO& info) {
  const size_t count = size_t(info.channels);
  std::vector<uint64_t> speakers(count, 0);
  std::vector<int> map(count, 0);
  if (sf_command(handle, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(count * sizeof(int))) == SF_TRUE) {
    uint64_t seen = 0;
    bool distinct = true;
    for (size_t c = 0; c < count; ++c) {
      speakers[c] = speakerOf(map[c]);
      distinct = distinct && speakers[c] && !(seen & speakers[c]);
      seen |= speakers[c];
    }
    if (distinct)
      return speakers;
  }
  const bool vorbis = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
  if (count < std::size(kWaveOrder)) {
    const uint64_t* order = vorbis ? kVorbisOrder[count] : kWaveOrder[count];
    return std::vector<uint64_t>(order, order + count);
  }
  std::fill(speakers.begin(), speakers.end(), 0);
  speakers[0] = AV_CH_FRONT_LEFT;
  speakers[1] = AV_CH_FRONT_RIGHT;
  return speakers;
}

}  // namespace

SoundFileDecoder::SoundFileDecoder(std::FILE* file, int64_t begin, int64_t length)
    : slice{file, begin, length} {}

SoundFileDecoder::~SoundFileDecoder() {
  swr_free(&mixer);
  if (handle)
    sf_close(handle);
  std::fclose(slice.file);
}

kesh::Ptr<SoundFileDecoder> SoundFileDecoder::open(std::FILE* file, int64_t begin, int64_t length,
                                                         std::string& error) {
  kesh::Ptr<SoundFileDecoder> decoder(new SoundFileDecoder(file, begin, length));
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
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
  // A file libsndfile cannot measure (a truncated Ogg, a stream) reports
  // SF_COUNT_MAX frames: no length at all, not a huge one.
  decoder->frameCount = info.seekable && info.frames >= 0 && info.frames != SF_COUNT_MAX ? info.frames : -1;
  // libsndfile finds a frame of PCM and FLAC exactly; in the lossy codecs
  // it lands near it (Vorbis by a few dozen frames, MP3 by tens of ms).
  const int codec = info.format & SF_FORMAT_SUBMASK;
  decoder->exactSeek = codec != SF_FORMAT_VORBIS && codec != SF_FORMAT_OPUS && codec != SF_FORMAT_MPEG_LAYER_I &&
                       codec != SF_FORMAT_MPEG_LAYER_II && codec != SF_FORMAT_MPEG_LAYER_III;
  if (info.channels > 2 && !decoder->openMixer(speakersOf(decoder->handle, info), error))
    return nullptr;
  // Whole-number conversion without clipping surprises: float files that
  // exceed full scale are clipped rather than wrapped.
  sf_command(decoder->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return decoder;
}

bool SoundFileDecoder::openMixer(const std::vector<uint64_t>& speakers, std::string& error) {
  // The mixer takes its input in its layout's own order (by speaker bit),
  // so each file channel is given its slot there; unplaced channels none.
  uint64_t mask = 0;
  for (uint64_t speaker : speakers)
    mask |= speaker;
  mixerSlot.assign(speakers.size(), -1);
  for (size_t c = 0; c < speakers.size(); ++c)
    if (speakers[c])
      mixerSlot[c] = std::popcount(mask & (speakers[c] - 1));
  AVChannelLayout in, out = AV_CHANNEL_LAYOUT_STEREO;
  if (av_channel_layout_from_mask(&in, mask) < 0 ||
      swr_alloc_set_opts2(&mixer, &out, AV_SAMPLE_FMT_S16, sampleRate, &in, AV_SAMPLE_FMT_FLT, sampleRate, 0,
                          nullptr) < 0 ||
      swr_init(mixer) < 0) {
    av_channel_layout_uninit(&in);
    error = "cannot mix " + std::to_string(speakers.size()) + " channels down to stereo";
    return false;
  }
  inputChannels = in.nb_channels;
  av_channel_layout_uninit(&in);
  return true;
}

size_t SoundFileDecoder::read(int16_t* frames, size_t count) {
  if (atEnd || count == 0)
    return 0;
  if (fileChannels == 2) {
    sf_count_t got = sf_readf_short(handle, frames, static_cast<sf_count_t>(count));
    position += std::max<sf_count_t>(got, 0);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  if (fileChannels == 1) {
    // Read into the first half, then spread back to front so that no
    // sample is overwritten before it is copied.
    sf_count_t got = sf_readf_short(handle, frames, static_cast<sf_count_t>(count));
    for (sf_count_t f = got - 1; f >= 0; --f)
      frames[2 * f] = frames[2 * f + 1] = frames[f];
    position += std::max<sf_count_t>(got, 0);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  const size_t channels = size_t(fileChannels);
  fileFrames.resize(count * channels);
  sf_count_t got = sf_readf_float(handle, fileFrames.data(), static_cast<sf_count_t>(count));
  if (got <= 0)
    return 0;
  position += got;
  mixerFrames.assign(size_t(got) * size_t(inputChannels), 0.f);
  for (size_t f = 0; f < size_t(got); ++f)
    for (size_t c = 0; c < channels; ++c)
      if (mixerSlot[c] >= 0)
        mixerFrames[f * size_t(inputChannels) + size_t(mixerSlot[c])] = fileFrames[f * channels + c];
  // At one rate the mixer holds nothing back: every frame in is a frame out.
  const uint8_t* input = reinterpret_cast<const uint8_t*>(mixerFrames.data());
  uint8_t* output = reinterpret_cast<uint8_t*>(frames);
  int mixed = swr_convert(mixer, &output, int(got), &input, int(got));
  return mixed > 0 ? static_cast<size_t>(mixed) : 0;
}

bool SoundFileDecoder::seek(int64_t frame) {
  if (frame < 0)
    frame = 0;
  atEnd = frameCount >= 0 && frame >= frameCount;
  if (atEnd)
    return false;
  if (exactSeek) {
    atEnd = sf_seek(handle, frame, SEEK_SET) < 0;
    position = atEnd ? position : frame;
    return !atEnd;
  }
  // From where the decoder is, or from the start (which libsndfile finds
  // exactly), decoding and dropping the way to the frame.
  if (frame < position) {
    if (sf_seek(handle, 0, SEEK_SET) < 0) {
      atEnd = true;
      return false;
    }
    position = 0;
  }
  fileFrames.resize(1024 * size_t(fileChannels));
  while (position < frame) {
    sf_count_t got = sf_readf_float(handle, fileFrames.data(), std::min<sf_count_t>(frame - position, 1024));
    if (got <= 0) {
      atEnd = true;
      return false;
    }
    position += got;
  }
  return true;
}

}  // namespace tovel::sound
