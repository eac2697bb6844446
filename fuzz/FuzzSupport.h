#pragma once

// What every fuzz target shares: a log that keeps quiet (errors are the
// expected outcome of most inputs). The input reaches a codec through
// kesh::MemoryStream::view, which reads it in place.

#include <kesh/Log.h>

#include <string>

namespace fuzz {

class QuietLog : public kesh::Log {
public:
  void write(Level, const std::string&) override {}
};

}  // namespace fuzz
