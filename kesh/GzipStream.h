#pragma once

#include <kesh/Path.h>
#include <kesh/Stream.h>

namespace kesh {

// A gzip-compressed file, read only. zlib reads files of several gzip
// members as one stream and plain (uncompressed) files as they are.
class GzipStream : public Stream {
public:
  // Null, without a message, when the file cannot be opened.
  [[nodiscard]] static GzipStream* open(const Path& path);
  ~GzipStream() override;

  std::size_t read(void* data, std::size_t size) override;
  // Always 0: the stream is read only.
  std::size_t write(const void* data, std::size_t size) override;
  void flush() override;
  bool isEOF() const override;
  bool isReadable() const override;
  bool isWritable() const override;
  bool isSeekable() const override;
  // The uncompressed size. The first call decompresses the whole file once
  // through a second handle (the read position is not disturbed); the
  // result is kept. Saturates at 0xFFFFFFFF. Data that is corrupt or cut
  // short counts up to where reading stops, as read() would deliver it.
  std::uint32_t getSize() const override;
  // Positions are in the uncompressed data.
  std::uint32_t getPosition() const override;
  bool setPosition(std::uint32_t position) override;
  std::string getFileName() const override { return path.asString(); }

private:
  GzipStream(void* file, const Path& path);

  void* file;  // zlib's gzFile
  unsigned flags;
  Path path;
  mutable bool sizeKnown = false;
  mutable std::uint32_t size = 0;
};

}  // namespace kesh
