// Start-up without a display: no X server needed.

#include <tovel/GL/Ovik/Ovik.h>

#include "DisplayVariable.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ovik = tovel::GL::Ovik;

namespace {

TEST(OvikInit, namesTheDisplayItCannotOpen) {
  struct Case { const char* display; const char* message; };
  const Case cases[] = {
      // No server listens on display 4711.
      {":4711", "Cannot open display :4711"},
      {nullptr, "Cannot open display: DISPLAY is not set"},
  };
  // Every pass calls init() again after a failure, so a failed start must leave the layer
  // uninitialized and able to try again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display ? c.display : "(unset)");
    test::DisplayVariable variable(c.display);
    test::LogCapture log;
    EXPECT_EQ(Ovik::init(), 0);
    EXPECT_FALSE(Ovik::isInitialized());
    // Compares the whole log, so a second message would fail as surely as a wrong one.
    ASSERT_EQ(log.texts(), std::vector<std::string>{c.message});
  }
}

}  // namespace
