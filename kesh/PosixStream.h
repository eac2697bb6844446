#pragma once

#include <kesh/Stream.h>

#include <cstdio>

namespace kesh {

// A stream over a file of the standard input/output library. Owns the
// file handle and closes it on destruction.
class PosixStream : public Stream {
public:
  ~PosixStream() override;

  // Reads and writes may alternate on one file: the first of a run after
  // the other kind repositions by 0 bytes, as the standard library asks.
  // A run of writes stays in the file's buffer, one write(2) per buffer.
  std::size_t read(void* data, std::size_t size) override;
  std::size_t write(const void* data, std::size_t size) override;
  void flush() override;
  bool isEOF() const override;
  bool isReadable() const override;
  bool isWritable() const override;
  bool isSeekable() const override;
  std::uint32_t getPosition() const override;
  bool setPosition(std::uint32_t position) override;

  // Pushes everything written so far to the storage device (buffer flush
  // and fsync). False, with nothing logged, when any write since the open
  // failed or the device refused the data (a full disk shows up here);
  // errno then holds the first error met.
  bool sync();
  // Closes the file now and reports whether the close succeeded; later
  // calls on the stream see a closed file (reads and writes return 0).
  bool close();
  // errno of the first write that fell short since the open; 0 when none.
  int getWriteError() const { return writeError; }

protected:
  PosixStream(std::FILE* file, unsigned flags);

  std::FILE* file;
  unsigned flags;

private:
  // Which kind of transfer came last, to reposition only between kinds:
  // a reposition flushes the buffer.
  enum class Transfer { NONE, READ, WRITE };
  void switchTo(Transfer next);

  int writeError = 0;  // errno of the first failed write, kept for sync()
  Transfer last = Transfer::NONE;
};

}  // namespace kesh
