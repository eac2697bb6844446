#include <kesh/Log.h>

#include <kesh/Format.h>
#include <kesh/Ptr.h>

#include <cstdio>
#include <mutex>

namespace kesh {

namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

Ptr<Log>& sinkPtr() {
  static Ptr<Log> sink;
  return sink;
}

void emitEntry(Log::Level level, const std::string& text) {
  std::lock_guard<std::mutex> lock(logMutex());
  if (Log* sink = sinkPtr().get())
    sink->write(level, text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void Log::error(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatArguments(format, arguments);
  va_end(arguments);
  emitEntry(ERROR, text);
}

void Log::warning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatArguments(format, arguments);
  va_end(arguments);
  emitEntry(WARNING, text);
}

Log* Log::setSink(Log* sink) {
  std::lock_guard<std::mutex> lock(logMutex());
  Log* previous = sinkPtr().release();
  sinkPtr() = sink;
  return previous;
}

Log* Log::getSink() {
  return sinkPtr().get();
}

}  // namespace kesh
