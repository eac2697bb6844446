#include <kesh/Log.h>

#include <kesh/Format.h>
#include <kesh/Ptr.h>

#include <cstdio>
#include <algorithm>
#include <mutex>
#include <vector>

namespace kesh {

namespace {

// The log's state stays static, the one program-wide state without an
// owner: anything may log before the engine exists and after it is gone
// (a start-up that fails, a destructor at exit).
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

Ptr<Log>& sinkPtr() {
  static Ptr<Log> sink;
  return sink;
}

std::vector<Log::Observer*>& observers() {
  static std::vector<Log::Observer*> list;
  return list;
}

void emitEntry(Log::Level level, const std::string& text) {
  std::lock_guard<std::mutex> lock(logMutex());
  if (Log* sink = sinkPtr().get())
    sink->write(level, text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  for (Log::Observer* observer : observers())
    observer->onEntry(level, text);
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
  // Ownership leaves the pointer before the new sink goes in, so the previous sink reaches the
  // caller alive.
  Log* previous = sinkPtr().release();
  sinkPtr() = sink;
  return previous;
}

Log* Log::getSink() {
  return sinkPtr().get();
}

void Log::addObserver(Observer* observer) {
  std::lock_guard<std::mutex> lock(logMutex());
  observers().push_back(observer);
}

void Log::removeObserver(Observer* observer) {
  std::lock_guard<std::mutex> lock(logMutex());
  auto& list = observers();
  // Drops every entry for this observer if it was added more than once; an unknown one changes
  // nothing.
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

}  // namespace kesh
