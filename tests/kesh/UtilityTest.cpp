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

TEST(Timer, pauseFreezesAndSetTimeJumps) {
  Timer timer;
  EXPECT_EQ(timer.getTime(), 0.0);
  timer.setTime(5);
  EXPECT_EQ(timer.getTime(), 0.0);  // not started
  timer.start();
  timer.setTime(2);
  timer.setPaused(true);
  double frozen = timer.getTime();
  EXPECT_NEAR(frozen, 2.0, 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(timer.getTime(), frozen);
  timer.setPaused(false);
  EXPECT_NEAR(timer.getTime(), frozen, 0.01);
  timer.setTime(3);
  EXPECT_NEAR(timer.getTime(), 3.0, 0.01);
  timer.setTime(-1);
  EXPECT_NEAR(timer.getTime(), 0.0, 0.01);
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
