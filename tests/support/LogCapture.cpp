/*
 * Diverts log output into a list while a capture lives, then reinstates the sink it displaced, so
 * nested captures must end in reverse order.
 */
#include "LogCapture.h"

#include <algorithm>

namespace test {

class LogCapture::Sink : public kesh::Log {
public:
  void write(Level level, const std::string& text) override { entries.push_back({level, text}); }
  std::vector<Entry> entries;
};

// `previous` is initialised from `sink`, so `sink` must stay declared first.
LogCapture::LogCapture() : sink(new Sink), previous(kesh::Log::setSink(sink)) {}

LogCapture::~LogCapture() {
  // setSink hands back the sink it replaces, here the capture's own, which is deleted once no
  // longer installed.
  delete kesh::Log::setSink(previous);
}

const std::vector<LogCapture::Entry>& LogCapture::entries() const {
  return sink->entries;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> result;
  for (auto& e : sink->entries)
    result.push_back(e.text);
  return result;
}

bool LogCapture::contains(const std::string& text) const {
  return std::any_of(sink->entries.begin(), sink->entries.end(),
                     [&](const Entry& e) { return e.text == text; });
}

void LogCapture::clear() {
  sink->entries.clear();
}

}  // namespace test
