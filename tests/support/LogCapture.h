#pragma once

#include <kesh/Log.h>

#include <string>
#include <vector>

namespace test {

// Installs a sink for its lifetime and keeps every entry.
class LogCapture {
public:
  struct Entry {
    kesh::Log::Level level;
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Entry>& entries() const;
  std::vector<std::string> texts() const;
  bool contains(const std::string& text) const;
  void clear();

private:
  class Sink;
  Sink* sink;
  kesh::Log* previous;
};

}  // namespace test
