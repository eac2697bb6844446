#pragma once

// What every fuzz target shares: a log that keeps quiet (errors are the
// expected outcome of most inputs), and one name registry for the run, so
// that a target finds by name what an input left behind and types are
// found by name. The input reaches a codec through
// kesh::MemoryStream::view, which reads it in place.

#include <kesh/Log.h>
#include <kesh/NameRegistry.h>

#include <string>

namespace fuzz {

class QuietLog : public kesh::Log {
public:
  void write(Level, const std::string&) override {}
};

// Current from before the first input to the end of the run; a static of
// the target, as the fuzzer ends the process without unwinding it.
inline kesh::NameRegistry& names() {
  static kesh::NameRegistry registry;
  registry.makeCurrent();
  return registry;
}

}  // namespace fuzz
