#pragma once

#include <kesh/Path.h>
#include <kesh/PosixStream.h>

namespace kesh {

// A file opened by path.
class FileStream : public PosixStream {
public:
  // flags: Stream::Read, Stream::Write, Stream::Truncate. Without Write
  // the file is opened for reading ("rb"); Write with Truncate creates or
  // empties it ("wb", "wb+" with Read too); Write alone updates it in place
  // ("rb+"). A set with neither Read nor Write gives null silently; a file
  // that cannot be opened logs "Failed to open file %s: %s" and gives null.
  [[nodiscard]] static FileStream* open(const Path& path, unsigned flags);

  // From the file system; 0 when it cannot be determined.
  std::uint32_t getSize() const override;
  const Path& getPath() const { return path; }
  std::string getFileName() const override { return path.asString(); }

private:
  FileStream(std::FILE* file, unsigned flags, const Path& path);

  Path path;
};

}  // namespace kesh
