/*
 * Checks the conversion between time text and seconds in both directions, using literal cases and
 * one round trip.
 */
#include <tovel/editor/TimeText.h>

#include <gtest/gtest.h>

#include <utility>

using namespace tovel::editor;

TEST(TimeText, parsesMinutesAndSecondsOrSecondsAlone) {
  // The largest time accepted is 1e6 s: 16666 × 60 + 40 reaches it exactly, and half a second more
  // is refused.
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {{"1:15.4", 75.4}, {"75.4", 75.4}, {"0:05", 5.0}, {" 2 ", 2.0},     {"12:", -1},   {".5", 0.5},
               {"3.", 3.0},      {"10:59.99", 659.99}, {"1:60", -1}, {":5", -1},  {"", -1},      {"  ", -1},
               {"abc", -1},      {"-3", -1},     {"+3", -1},   {"1e3", -1},     {"1.2.3", -1}, {"nan", -1},
               {"1:2:3", -1},    {"1 :2", -1},   {"1000001", -1}, {"16666:40", 1e6},
               {"16666:40.5", -1}};
  for (const Case& c : cases) {
    // A refused text must return false and leave -1 here, so the table's -1 serves both checks.
    double seconds = -1;
    EXPECT_EQ(parseTime(c.text, seconds), c.seconds >= 0) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(seconds, c.seconds) << '"' << c.text << '"';
  }
}

TEST(TimeText, formatsMinutesSecondsAndHundredths) {
  EXPECT_EQ(formatTime(75.4321), "1:15.43");
  EXPECT_EQ(formatTime(-2), "0:00.00");
  EXPECT_EQ(formatTime(600), "10:00.00");
  // 200.5 has nothing beyond hundredths to lose in the text; 75.4321 would not come back.
  double back = 0;
  ASSERT_TRUE(parseTime(formatTime(200.5), back));
  EXPECT_DOUBLE_EQ(back, 200.5);
}

TEST(TimeText, formatsWholeMinutesAndSeconds) {
  const std::pair<double, const char*> cases[] = {{0, "0:00"},      {50, "0:50"},     {59.99, "0:59"},
                                                  {60, "1:00"},     {70, "1:10"},     {3599, "59:59"},
                                                  {3665.5, "61:05"}, {-1, "0:00"}};
  // Fractions are cut, not rounded, and minutes run past 59: 3665.5 is 61 × 60 + 5.5.
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(formatWholeTime(seconds), text) << seconds;
}
