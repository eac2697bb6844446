#include "SoundDecoder.h"

#include "SoundFileDecoder.h"
#include "SoundMediaDecoder.h"
#include "SoundModuleDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tovel::sound {

namespace {

// Modules are loaded whole; anything larger is no module we play.
constexpr int64_t kMaxModuleBytes = 256 << 20;

bool readBytes(std::FILE* file, int64_t at, size_t count, std::vector<unsigned char>& bytes) {
  bytes.resize(count);
  if (fseeko(file, at, SEEK_SET) != 0)
    return false;
  return std::fread(bytes.data(), 1, count, file) == count;
}

// Opens `path` for reading only when it is a regular file. A FIFO, a device
// or a folder is refused before it is opened (opening a FIFO waits for a
// writer; reading a device may never end), and the open itself cannot
// block: a FIFO swapped in between the check and the open is opened
// without waiting and refused by what the open file turns out to be.
std::FILE* openRegularFile(const std::string& path, std::string& error) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "it is not a regular file";
    ::close(fd);
    return nullptr;
  }
  // O_NONBLOCK means nothing for a regular file's reads; cleared all the
  // same, so that nothing downstream sees a short read for it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace

kesh::Ptr<SoundDecoder> SoundDecoder::openWhole(const std::string& path, std::string& why) {
  std::string error;
  kesh::Ptr<SoundDecoder> decoder = open(path, 0, 0, 44100, error);
  if (!decoder)
    why = "Cannot decode " + path + ": " + error;
  return decoder;
}

kesh::Ptr<SoundDecoder> SoundDecoder::open(const std::string& path, int64_t offset, int64_t length,
                                                 int moduleRate, std::string& error) {
  if (offset < 0 || length < 0) {
    error = "negative offset or length";
    return nullptr;
  }
  std::FILE* file = openRegularFile(path, error);
  if (!file)
    return nullptr;
  int64_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0)
    size = ftello(file);
  if (size < 0) {
    error = "the file cannot be read";
    std::fclose(file);
    return nullptr;
  }
  if (offset > size || (length > 0 && length > size - offset)) {
    error = "offset and length lie outside the file";
    std::fclose(file);
    return nullptr;
  }
  int64_t sliceLength = length > 0 ? length : size - offset;

  // libsndfile first, then libopenmpt, then FFmpeg: each of the first two
  // reads its formats more faithfully than FFmpeg does. libsndfile takes
  // over the file it is given, so it gets a second handle on it.
  std::string fileError = "the file cannot be read";
  const int copy = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
  if (std::FILE* own = copy >= 0 ? ::fdopen(copy, "rb") : nullptr) {
    if (auto decoder = SoundFileDecoder::open(own, offset, sliceLength, fileError)) {
      std::fclose(file);
      return decoder;
    }
  } else if (copy >= 0) {
    ::close(copy);
  }

  // libsndfile ends its reasons with a full stop; here they run on.
  if (!fileError.empty() && fileError.back() == '.')
    fileError.pop_back();

  std::string moduleError = "not a module";
  std::vector<unsigned char> bytes;
  size_t headerSize = static_cast<size_t>(std::min<int64_t>(sliceLength, SoundModuleDecoder::probeSize()));
  if (!readBytes(file, offset, headerSize, bytes)) {
    error = "the file cannot be read";
    std::fclose(file);
    return nullptr;
  }
  if (SoundModuleDecoder::probe(bytes, static_cast<uint64_t>(sliceLength))) {
    if (sliceLength > kMaxModuleBytes) {
      moduleError = "too large for a module";
    } else if (readBytes(file, offset, static_cast<size_t>(sliceLength), bytes)) {
      if (auto decoder = SoundModuleDecoder::open(bytes, moduleRate, moduleError)) {
        std::fclose(file);
        return decoder;
      }
    } else {
      moduleError = "the file cannot be read";
    }
  }
  bytes = {};

  std::string mediaError;
  if (auto decoder = SoundMediaDecoder::open(file, offset, sliceLength, mediaError))
    return decoder;
  error = "libsndfile: " + fileError + "; libopenmpt: " + moduleError + "; FFmpeg: " + mediaError;
  return nullptr;
}

}  // namespace tovel::sound
