#include <kesh/Block.h>
#include <kesh/Exception.h>
#include <kesh/Format.h>
#include <kesh/Log.h>
#include <kesh/Timer.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kesh;

TEST(Log, writesToStandardErrorWithoutSink) {
  testing::internal::CaptureStderr();
  Log::error("Invalid search path %s", "x");
  Log::warning("second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid search path x\nsecond\n");
}

TEST(Log, sinkReceivesLevelsAndLongTextsAreCut) {
  test::LogCapture log;
  std::string huge(70000, 'q');
  Log::warning("%s", huge.c_str());
  Log::error("e%d", 1);
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[0].level, Log::WARNING);
  EXPECT_EQ(log.entries()[0].text.size(), 65535u);
  EXPECT_EQ(log.entries()[1].level, Log::ERROR);
  EXPECT_EQ(log.entries()[1].text, "e1");
}

TEST(Format, conversions) {
  EXPECT_EQ(toString(1.5f), "1.500000");
  EXPECT_EQ(toString(-3), "-3");
  EXPECT_EQ(format("%s-%03d", "a", 7), "a-007");
}

TEST(Block, roundsToGranularityAndKeepsBytes) {
  Block block(0, 8);
  block.resize(0);
  EXPECT_EQ(block.getData(), nullptr);
  block.resize(10);
  EXPECT_EQ(block.getSize(), 16u);
  block.getData()[0] = 42;
  block.resize(100);
  EXPECT_EQ(block.getSize(), 104u);
  EXPECT_EQ(block.getData()[0], 42);
  Block copy(block);
  EXPECT_EQ(copy.getSize(), 104u);
  EXPECT_EQ(copy.getData()[0], 42);
  copy = Block();
  EXPECT_EQ(copy.getSize(), 0u);
  EXPECT_EQ(copy.getData(), nullptr);
}

// A reading taken between two clock readings `before` and `after`, of a
// timer that read `from` at `before`, lies in [from, from + after - before]
// however slow the machine: the bounds come from the clock itself. The
// 1e-9 absorbs rounding of clock times near 1e5 s.
struct Bracket {
  double before, after;
  bool holds(double reading, double from) const {
    return reading >= from - 1e-9 && reading <= from + (after - before) + 1e-9;
  }
};
template <typename F>
Bracket bracket(F f) {
  Bracket b{Timer::getCurrentTime(), 0};
  f();
  b.after = Timer::getCurrentTime();
  return b;
}

// Polls the clock until it has moved on by `seconds`.
void waitForClock(double seconds) {
  const double start = Timer::getCurrentTime();
  while (Timer::getCurrentTime() - start < seconds)
    std::this_thread::yield();
}

TEST(Timer, pauseFreezesAndSetTimeJumps) {
  Timer timer;
  EXPECT_EQ(timer.getTime(), 0.0);
  timer.setTime(5);
  EXPECT_EQ(timer.getTime(), 0.0);  // not started

  double reading = -1;
  Bracket b = bracket([&] {
    timer.start();
    timer.setTime(2);
    timer.setPaused(true);
    reading = timer.getTime();
  });
  EXPECT_TRUE(b.holds(reading, 2.0)) << reading;
  const double frozen = reading;
  waitForClock(0.03);
  EXPECT_EQ(timer.getTime(), frozen);

  // Resumed, it goes on from the frozen reading, not from the clock.
  b = bracket([&] {
    timer.setPaused(false);
    reading = timer.getTime();
  });
  EXPECT_TRUE(b.holds(reading, frozen)) << reading - frozen;

  // Running, it keeps pace with the clock.
  double earlier = -1;
  const Bracket first = bracket([&] { earlier = timer.getTime(); });
  waitForClock(0.05);
  const Bracket second = bracket([&] { reading = timer.getTime(); });
  EXPECT_GE(reading - earlier, second.before - first.after - 1e-9);
  EXPECT_LE(reading - earlier, second.after - first.before + 1e-9);

  b = bracket([&] {
    timer.setTime(3);
    reading = timer.getTime();
  });
  EXPECT_TRUE(b.holds(reading, 3.0)) << reading;
  b = bracket([&] {
    timer.setTime(-1);
    reading = timer.getTime();
  });
  EXPECT_TRUE(b.holds(reading, 0.0)) << reading;
}

// On a clock of its own, a shift moves the reading by exactly its amount,
// running or paused, without a look at the clock, and the pace stays.
TEST(Timer, shiftsTheReadingOnItsOwnClock) {
  double now = 50.0;
  int looks = 0;
  Timer timer([&] {
    ++looks;
    return now;
  });
  timer.start();
  now += 1.5;
  EXPECT_EQ(timer.getTime(), 1.5);
  looks = 0;
  timer.shift(-0.25);
  EXPECT_EQ(looks, 0);
  EXPECT_EQ(timer.getTime(), 1.25);
  now += 1.0;
  EXPECT_EQ(timer.getTime(), 2.25);
  timer.setPaused(true);
  timer.shift(0.5);
  now += 3.0;
  EXPECT_EQ(timer.getTime(), 2.75);
  timer.setPaused(false);
  now += 0.25;
  EXPECT_EQ(timer.getTime(), 3.0);
}

TEST(Format, parseDoubleAgreesWithStrtod) {
  const char* texts[] = {"0.5",  "-1.25e3", " 7", "+3",   "0x1F", "inf", "-", ".5x", "1e999",
                         "abc", "",        "-.", "0.1", "3.40282347e+38", "1e-320", "12abc"};
  for (const char* text : texts) {
    const char* end = nullptr;
    char* expectedEnd = nullptr;
    double value = parseDouble(text, &end);
    double expected = std::strtod(text, &expectedEnd);
    EXPECT_EQ(value, expected) << text;
    EXPECT_EQ(end, expectedEnd) << text;
  }
}
