// Start-up without a display: no X server needed.

#include <tovel/GL/Ovik/Ovik.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace Ovik = tovel::GL::Ovik;

namespace {

// Sets DISPLAY (or unsets it for null) for its lifetime.
class DisplayVariable {
public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY"))
      previous = old;
    if (value)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (previous)
      setenv("DISPLAY", previous->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

private:
  std::optional<std::string> previous;
};

TEST(OvikInit, namesTheDisplayItCannotOpen) {
  struct Case { const char* display; const char* message; };
  const Case cases[] = {
      // No server listens on display 4711.
      {":4711", "Cannot open display :4711"},
      {nullptr, "Cannot open display: DISPLAY is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display ? c.display : "(unset)");
    DisplayVariable variable(c.display);
    test::LogCapture log;
    EXPECT_EQ(Ovik::init(), 0);
    EXPECT_FALSE(Ovik::isInitialized());
    ASSERT_EQ(log.texts(), std::vector<std::string>{c.message});
  }
}

}  // namespace
