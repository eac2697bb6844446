/*
 * Pins down the stream over a block of memory, both when it is constructed from a string and when
 * view() borrows the caller's bytes. A table of chunk and request sizes drives one read loop,
 * which records the pieces and the EOF mark after each read. The single tests then cover writing,
 * seeking and the refused chunk size.
 */
#include <kesh/Exception.h>
#include <kesh/MemoryStream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesh;

namespace {

const std::string kSeven = "abcdefg";

struct ReadCase {
  const char* name;
  // True reads through view(), false through the stream constructed from the string.
  bool borrowed;
  std::string bytes;
  std::size_t chunk;
  std::size_t request;
  // What each read hands out, up to and including the first empty one;
  // a trailing '$' means isEOF() is true after that read.
  std::vector<std::string> reads;
};

const ReadCase kReads[] = {
    {"allAtOnce", false, kSeven, SIZE_MAX, 100, {"abcdefg$", "$"}},
    {"exactlyToTheEndIsNotYetEOF", false, kSeven, SIZE_MAX, 7, {"abcdefg", "$"}},
    {"chunkCutsReadsBeforeTheEnd", false, kSeven, 3, 100, {"abc", "def", "g$", "$"}},
    {"requestSmallerThanChunk", true, kSeven, 3, 2, {"ab", "cd", "ef", "g$", "$"}},
    {"chunkEndingAtTheEnd", true, kSeven, 7, 100, {"abcdefg$", "$"}},
    {"empty", false, "", SIZE_MAX, 4, {"$"}},
    {"emptyView", true, "", 1, 4, {"$"}},
};

class MemoryStreamReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MemoryStreamReads, handOutTheBytesInOrderAndMarkTheEnd) {
  const ReadCase& c = GetParam();
  MemoryStream owned(c.bytes, c.chunk);
  MemoryStream borrowed = MemoryStream::view(c.bytes.data(), c.bytes.size(), c.chunk);
  Stream& stream = c.borrowed ? static_cast<Stream&>(borrowed) : owned;
  std::vector<std::string> reads;
  std::size_t count = 1;
  // The cap of 10 ends the loop should a stream never hand out an empty read. The buffer bounds
  // the requests in the table to 100 bytes.
  while (count > 0 && reads.size() < 10) {
    char buffer[100];
    count = stream.read(buffer, c.request);
    reads.push_back(std::string(buffer, count) + (stream.isEOF() ? "$" : ""));
  }
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(stream.getSize(), c.bytes.size());
  EXPECT_EQ(stream.getPosition(), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(, MemoryStreamReads, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryStream, writesOverwriteAtThePositionAndGrowTheBuffer) {
  MemoryStream stream("abcdef");
  // From position 4, "XYZ" replaces "ef" and appends one byte, so 6 bytes become 7.
  ASSERT_TRUE(stream.setPosition(4));
  EXPECT_EQ(stream.write("XYZ", 3), 3u);
  EXPECT_EQ(stream.getBytes(), "abcdXYZ");
  EXPECT_EQ(stream.getPosition(), 7u);
  EXPECT_EQ(stream.getSize(), 7u);
  ASSERT_TRUE(stream.setPosition(1));
  EXPECT_EQ(stream.write("-", 1), 1u);
  EXPECT_EQ(stream.getBytes(), "a-cdXYZ");

  ASSERT_TRUE(stream.setPosition(0));
  char buffer[16];
  EXPECT_EQ(std::string(buffer, stream.read(buffer, sizeof buffer)), "a-cdXYZ");
}

TEST(MemoryStream, viewReadsTheCallersMemoryInPlaceAndWritesNothing) {
  char memory[] = "shared";
  MemoryStream stream = MemoryStream::view(memory, 6);
  // Equal addresses prove that the view made no copy, so memory must outlive the stream.
  EXPECT_EQ(stream.getBytes().data(), memory);
  EXPECT_TRUE(stream.isReadable());
  EXPECT_FALSE(stream.isWritable());
  EXPECT_EQ(stream.write("XY", 2), 0u);
  EXPECT_EQ(stream.getPosition(), 0u);
  EXPECT_STREQ(memory, "shared");
}

TEST(MemoryStream, setPositionStaysWithinTheBytesAndClearsEOF) {
  MemoryStream stream("abc");
  char buffer[8];
  EXPECT_EQ(stream.read(buffer, 8), 3u);
  ASSERT_TRUE(stream.isEOF());

  // Position 4 lies past the 3 bytes: the call fails and keeps both position and EOF. The end
  // itself, 3, is a valid position and clears EOF.
  EXPECT_FALSE(stream.setPosition(4));
  EXPECT_EQ(stream.getPosition(), 3u);
  EXPECT_TRUE(stream.isEOF());

  EXPECT_TRUE(stream.setPosition(3));
  EXPECT_FALSE(stream.isEOF());
  EXPECT_TRUE(stream.setPosition(1));
  EXPECT_EQ(std::string(buffer, stream.read(buffer, 8)), "bc");
}

TEST(MemoryStream, chunkOfZeroIsRefused) {
  try {
    MemoryStream stream("abc", 0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Memory stream chunk must be at least one byte");
  }
  EXPECT_THROW(MemoryStream::view("abc", 3, 0), Exception);
}

}  // namespace
