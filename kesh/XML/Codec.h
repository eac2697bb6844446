#pragma once

#include <kesh/Log.h>
#include <kesh/Resource.h>
#include <kesh/Stream.h>
#include <kesh/XML/Reader.h>
#include <kesh/XML/Writer.h>

#include <exception>
#include <string>

namespace kesh::XML {

// The base of every XML resource codec for T. Reading is the same for
// every format and lives here alone: read(stream, name) clears what the
// last document left, lets the format begin, parses, lets the format
// finish, and clears again however it ended, so that a refused file
// leaves nothing behind (no resource, no registered name, no reference
// held). A format only says what its state is (clear), what a new
// document starts with (begin), what its elements do (the Reader's
// handlers) and what a whole document must hold (finish).
//
// Whatever a handler (or a resource it loads) throws ends the read as a
// failure, never passes on: the exception's text is logged as one error,
// followed by where the reader stood (" (PATH:LINE)") when the stream
// names its file, as for malformed XML (Reader::read), and read gives
// null. A handler that refuses a document logs its own reason and
// returns false; the reader then adds its own "Failed to parse XML:
// parsing aborted".
//
// Writing stays the format's own: Writer's setStream and elements.
template <typename T>
class Codec : public ResourceCodec<T>, public Reader, public Writer {
public:
  explicit Codec(const std::string& name) : ResourceCodec<T>(name) {}

  using ResourceCodec<T>::read;
  using ResourceCodec<T>::write;

  // A new T named name (owned by the caller), or null after logging why.
  // Not for a format to change: it hooks into begin and finish.
  [[nodiscard]] T* read(Stream& stream, const std::string& name) final;

protected:
  // Forgets everything a document left: called before each document and
  // after it, however it ended. Must not throw.
  virtual void clear() = 0;
  // Called after clear() and before the first element, with the name the
  // resource is to get. Nothing to do by default.
  virtual void begin(const std::string& name) { (void)name; }
  // Called once the whole document is parsed without fault: the new
  // resource, which the caller then owns, or null after logging why (a
  // document without the format's element, a check that needs the whole
  // file). Anything it does not hand out is freed by the clear() after it.
  [[nodiscard]] virtual T* finish(const std::string& name) = 0;
};

template <typename T>
T* Codec<T>::read(Stream& stream, const std::string& name) {
  struct Cleanup {
    Codec& codec;
    ~Cleanup() { codec.clear(); }
  } cleanup{*this};
  clear();
  bool parsing = false;
  try {
    begin(name);
    parsing = true;
    const bool parsed = Reader::read(stream);
    parsing = false;
    return parsed ? finish(name) : nullptr;
  } catch (const std::exception& e) {
    Log::error("%s%s", e.what(), parsing ? this->getThrowPlace().c_str() : "");
    return nullptr;
  }
}

}  // namespace kesh::XML
