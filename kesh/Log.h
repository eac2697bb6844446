#pragma once

#include <string>

namespace kesh {

// Two-level log. Without an installed sink each entry goes to standard
// error followed by a line feed. Entries hold at most 65535 characters.
// Safe to call from any thread: entries are serialised.
class Log {
public:
  enum Level { ERROR = 0, WARNING = 1 };

  virtual ~Log() = default;
  virtual void write(Level level, const std::string& text) = 0;

  static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Installs a sink (owned by the log from then on); null restores
  // standard error. Returns the previous sink, which the caller now owns.
  static Log* setSink(Log* sink);
  static Log* getSink();

  // Sees every entry after the sink (or standard error) has it, on the
  // thread that logged it, with the log's lock held: it must not log.
  class Observer {
  public:
    virtual ~Observer() = default;
    virtual void onEntry(Level level, const std::string& text) = 0;
  };
  // Not owned: an observer removes itself before it goes.
  static void addObserver(Observer* observer);
  static void removeObserver(Observer* observer);
};

}  // namespace kesh
