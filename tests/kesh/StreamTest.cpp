/*
 * Checks that the file, gzip, memory and text streams deliver the right bytes, sizes, positions
 * and log messages. The tests put known bytes into a temporary file or a memory stream, open a
 * stream on it, and compare what reading gives back; tables of cases drive the tests that repeat
 * the same steps. Where a test writes to a file and then reads that file directly, the stream is
 * destroyed first, because writes may still be in its buffer.
 */
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/FileStream.h>
#include <kesh/GzipStream.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/TextStream.h>

#include <gtest/gtest.h>
#include <fstream>
#include <zlib.h>

using namespace kesh;

namespace {

// Reads from the current position until a read returns 0, so a test can also use it for the rest
// of a stream it has partly read.
std::string readAll(Stream& stream) {
  std::string result;
  char buffer[1000];
  while (std::size_t n = stream.read(buffer, sizeof buffer))
    result.append(buffer, n);
  return result;
}

// Writes each member as its own gzip member, one after the other.
std::string writeGzip(const test::TempDir& dir, const std::string& name,
                      const std::vector<std::string>& members) {
  // The first member is opened with "wb", which replaces any old file, the others with "ab", which
  // starts a new member behind the last. An empty list creates no file.
  std::string path = dir.file(name);
  for (std::size_t i = 0; i < members.size(); i++) {
    gzFile file = gzopen(path.c_str(), i == 0 ? "wb" : "ab");
    gzwrite(file, members[i].data(), unsigned(members[i].size()));
    gzclose(file);
  }
  return path;
}

// Gives the same text for the same size, so a test can rebuild what it expects. The step of 7
// makes it start with "aho"; i / 13 shifts the letters as it goes on, as otherwise the text would
// repeat every 26 characters and misplaced data might go unnoticed.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; i++)
    text[i] = char('a' + (i * 7 + i / 13) % 26);
  return text;
}

}  // namespace

// When opens is false, the test ends after checking the log, and written and after are not used.
struct OpenCase {
  const char* name;
  unsigned flags;
  bool existing;       // the file holds "hello" before opening
  bool opens;
  const char* written;  // written after opening, then the file is read back
  const char* after;    // file contents once the stream is gone
};

// Truncate decides more than the length: with Write it creates a missing file, while Write alone
// refuses one. Write alone also keeps the old bytes, so "J" over "hello" gives "Jello".
const OpenCase kOpenCases[] = {
    {"readKeepsFile", Stream::Read, true, true, "", "hello"},
    {"writeTruncateEmpties", Stream::Write | Stream::Truncate, true, true, "ab", "ab"},
    {"writeTruncateCreates", Stream::Write | Stream::Truncate, false, true, "ab", "ab"},
    {"writeAloneUpdatesInPlace", Stream::Write, true, true, "J", "Jello"},
    {"writeAloneNeedsTheFile", Stream::Write, false, false, "", ""},
    {"readWriteTruncate", Stream::Read | Stream::Write | Stream::Truncate, true, true, "xyz", "xyz"},
};

class FileStreamOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FileStreamOpen, honoursFlags) {
  const OpenCase& c = GetParam();
  test::TempDir dir;
  std::string path = c.existing ? dir.write("f", "hello") : dir.file("f");
  test::LogCapture log;
  {
    Ptr<FileStream> stream(FileStream::open(path, c.flags));
    ASSERT_EQ(bool(stream), c.opens);
    if (!c.opens) {
      // The one failing case asks for a missing file, hence the fixed reason in the message.
      EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to open file " + path +
                                                      ": No such file or directory"});
      return;
    }
    EXPECT_EQ(stream->isReadable(), bool(c.flags & Stream::Read));
    EXPECT_EQ(stream->isWritable(), bool(c.flags & Stream::Write));
    EXPECT_EQ(stream->getPath().asString(), path);
    std::string text = c.written;
    // A stream that is not writable has to report 0 bytes written.
    EXPECT_EQ(stream->write(text.data(), text.size()), stream->isWritable() ? text.size() : 0u);
  }
  // The block above has ended, so the stream is gone and its buffered bytes are in the file.
  EXPECT_EQ(test::readFile(path), c.after);
  EXPECT_TRUE(log.entries().empty());
}

// The case's name becomes part of the test's name, where googletest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, FileStreamOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileStream, flagsWithoutReadOrWriteGiveNullSilently) {
  test::TempDir dir;
  std::string path = dir.write("f", "x");
  test::LogCapture log;
  // Truncate without Write must not empty the file; the last check finds "x" still there.
  EXPECT_EQ(FileStream::open(path, Stream::Truncate), nullptr);
  EXPECT_EQ(FileStream::open(path, 0), nullptr);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(test::readFile(path), "x");
}

TEST(FileStream, missingFileLogsOnce) {
  test::TempDir dir;
  test::LogCapture log;
  EXPECT_EQ(FileStream::open(dir.file("missing"), Stream::Read), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to open file " + dir.file("missing") +
                                                  ": No such file or directory"});
}

TEST(FileStream, readsAndWritesAlternateOnOneFile) {
  test::TempDir dir;
  std::string path = dir.write("f", "0123456789");
  Ptr<FileStream> stream(FileStream::open(path, Stream::Read | Stream::Write));
  ASSERT_TRUE(stream);
  char buffer[3];
  ASSERT_EQ(stream->read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "012");
  // Reading and writing share one position: after three bytes read, "AB" replaces "34" and the
  // position becomes 5, so the next read gives "567". Bytes read ahead into a buffer must not move
  // the place of the write.
  EXPECT_EQ(stream->write("AB", 2), 2u);
  EXPECT_EQ(stream->getPosition(), 5u);
  ASSERT_EQ(stream->read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "567");
  EXPECT_EQ(stream->getSize(), 10u);
  EXPECT_TRUE(stream->setPosition(1));
  // From position 1 to the end, "12AB56789" holds the new bytes before the stream is closed.
  EXPECT_EQ(readAll(*stream), "12AB56789");
  EXPECT_TRUE(stream->isEOF());
  stream.reset();
  EXPECT_EQ(test::readFile(path), "012AB56789");
}

namespace {

// Write system calls this process made so far (/proc/self/io, Linux).
long writeCalls() {
  // The file holds pairs of a key with its colon and a number, so reading a word and a number at a
  // time walks through it.
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscw:")
      return value;
  // Reached when the file cannot be opened or lacks the key; the caller asserts that the count is
  // not negative.
  return -1;
}

}  // namespace

// Small writes, as a codec makes one per token, stay in the buffer: a
// megabyte in 10-byte pieces costs a few hundred write(2) calls, not
// 100,000.
TEST(FileStream, smallWritesShareTheBuffer) {
  test::TempDir dir;
  Ptr<FileStream> stream(FileStream::open(dir.file("f"), Stream::Write | Stream::Truncate));
  ASSERT_TRUE(stream);
  // The counter covers the whole process since its start, so only the difference says something
  // about this stream.
  const long before = writeCalls();
  ASSERT_GE(before, 0);
  for (int i = 0; i < 100000; i++)
    ASSERT_EQ(stream->write("0123456789", 10), 10u);
  // Sends the rest of the buffer on, so that those calls are counted too.
  stream->flush();
  // Even a 4096-byte buffer would need just 245 calls for the 1000000 bytes, so 1000 leaves room
  // for other writes by the process.
  EXPECT_LT(writeCalls() - before, 1000);
  EXPECT_EQ(stream->getSize(), 1000000u);
}

TEST(FileStream, sizeCountsBufferedWrites) {
  test::TempDir dir;
  Ptr<FileStream> stream(FileStream::open(dir.file("f"), Stream::Write | Stream::Truncate));
  ASSERT_TRUE(stream);
  stream->write("abcd", 4);
  // Nothing was flushed, so the size has to include the four bytes even if they have not reached
  // the file.
  EXPECT_EQ(stream->getSize(), 4u);
}

// Several members, plain files and data crossing the 64 KiB buffers all
// report the size that reading delivers.
struct GzipCase {
  const char* name;
  std::vector<std::string> members;  // empty: a plain file holding `plain`
  std::string plain;
};

class GzipStreamSize : public ::testing::TestWithParam<GzipCase> {};

TEST_P(GzipStreamSize, isTheUncompressedSize) {
  const GzipCase& c = GetParam();
  test::TempDir dir;
  // {""} is not an empty list: it makes a gzip file with one member of no bytes, while {} selects
  // the plain file.
  std::string path = c.members.empty() ? dir.write("f.gz", c.plain) : writeGzip(dir, "f.gz", c.members);
  std::string expected = c.plain;
  // Members read as one text, so "first ", "second " and 70000 more characters give 70013.
  for (const std::string& m : c.members)
    expected += m;
  Ptr<GzipStream> stream(GzipStream::open(path));
  ASSERT_TRUE(stream);
  // Asked mid-read, the size leaves the read position alone.
  char first[5] = {};
  // May be fewer than 5: the empty member gives 0, which is why got is used below.
  std::size_t got = stream->read(first, sizeof first);
  EXPECT_EQ(stream->getSize(), expected.size());
  // Finding the size may mean reading to the end. If the position were not put back, the rest
  // would be missing here.
  EXPECT_EQ(std::string(first, got) + readAll(*stream), expected);
  EXPECT_EQ(stream->getSize(), expected.size());
  EXPECT_TRUE(stream->isEOF());
}

INSTANTIATE_TEST_SUITE_P(
    , GzipStreamSize,
    ::testing::Values(GzipCase{"oneMember", {"shader text"}, ""},
                      GzipCase{"severalMembers", {"first ", "second ", pattern(70000)}, ""},
                      GzipCase{"emptyMember", {""}, ""},
                      GzipCase{"plainFile", {}, "void main() {}\n"},
                      GzipCase{"largeMember", {pattern(300000)}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GzipStream, isReadOnly) {
  test::TempDir dir;
  std::string path = writeGzip(dir, "f.gz", {"abc"});
  Ptr<GzipStream> stream(GzipStream::open(path));
  ASSERT_TRUE(stream);
  // The write is refused with 0, and neither it nor the flush disturbs the reading that follows.
  EXPECT_EQ(stream->write("xyz", 3), 0u);
  stream->flush();
  EXPECT_TRUE(stream->isReadable());
  EXPECT_FALSE(stream->isWritable());
  EXPECT_EQ(readAll(*stream), "abc");
}

// Unlike FileStream::open, which logs the failure, this returns null without a message.
TEST(GzipStream, missingFileGivesNullSilently) {
  test::TempDir dir;
  test::LogCapture log;
  EXPECT_EQ(GzipStream::open(dir.file("missing.gz")), nullptr);
  EXPECT_TRUE(log.entries().empty());
}

TEST(GzipStream, positionsAreInTheUncompressedData) {
  test::TempDir dir;
  std::string text = pattern(100000);
  Ptr<GzipStream> stream(GzipStream::open(writeGzip(dir, "f.gz", {text})));
  ASSERT_TRUE(stream);
  // The position counts uncompressed characters, so 90000 is valid however small the gzip file is.
  ASSERT_TRUE(stream->setPosition(90000));
  EXPECT_EQ(stream->getPosition(), 90000u);
  char buffer[4];
  ASSERT_EQ(stream->read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), text.substr(90000, 4));
  // Backwards means starting over, which zlib does for us.
  ASSERT_TRUE(stream->setPosition(10));
  ASSERT_EQ(stream->read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), text.substr(10, 4));
}

// A file cut short or damaged gives what can be read, and a size that
// agrees with it.
TEST(GzipStream, damagedDataReadsWhatItCan) {
  test::TempDir dir;
  std::string whole = test::readFile(writeGzip(dir, "f.gz", {pattern(200000)}));
  // One file ends in the middle, one has 200 bytes from offset 40 overwritten at unchanged length,
  // and one holds just the 10-byte gzip header. The second needs more than 240 compressed bytes,
  // which the long pattern provides.
  const std::pair<const char*, std::string> damaged[] = {
      {"cut", whole.substr(0, whole.size() / 2)},
      {"flipped", whole.substr(0, 40) + std::string(200, '\xff') + whole.substr(240)},
      {"headerOnly", whole.substr(0, 10)},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    Ptr<GzipStream> stream(GzipStream::open(dir.write(std::string(name) + ".gz", bytes)));
    ASSERT_TRUE(stream);
    // The size is asked before reading, so it cannot simply be the count of what was delivered.
    std::uint32_t size = stream->getSize();
    EXPECT_EQ(readAll(*stream).size(), size);
    EXPECT_LT(size, 200000u);
  }
}

// The expected lines come without their line feeds.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

class TextStreamReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextStreamReadLine, splitsAtLineFeeds) {
  MemoryStream memory(GetParam().bytes);
  TextStream text(&memory);
  std::vector<std::string> lines;
  std::string line;
  // readLine returns false at the end and leaves the string empty, which the last check looks at.
  while (text.readLine(line))
    lines.push_back(line);
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(line, "");
}

// A final line feed ends the last line and does not begin an empty one, so "x\n" is one line and
// "\n\n" two. The lengths passed to std::string are needed because a literal alone would stop at
// the NUL byte.
INSTANTIATE_TEST_SUITE_P(, TextStreamReadLine,
                         ::testing::Values(LineCase{"carriageReturnStays", "ab\r\ncd", {"ab\r", "cd"}},
                                           LineCase{"empty", "", {}},
                                           LineCase{"emptyLines", "\n\n", {"", ""}},
                                           LineCase{"finalLineFeed", "x\n", {"x"}},
                                           LineCase{"nulBytesKept", std::string("a\0b\n", 4),
                                                    {std::string("a\0b", 3)}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextStream, writesFormattedTextAndLines) {
  MemoryStream memory;
  TextStream text(&memory);
  EXPECT_TRUE(text.writeLine("%s", "a"));
  EXPECT_EQ(memory.getBytes(), "a\n");
  EXPECT_EQ(text.printf("%i-%s", 42, "x"), 4u);
  EXPECT_EQ(text.printf("%s", ""), 0u);
  EXPECT_EQ(text.writeString(std::string("\0z", 2)), 2u);
  // 2 bytes from the line, 4 from "42-x", none from the empty text and 2 from the string with the
  // NUL make 8.
  EXPECT_EQ(memory.getBytes(), std::string("a\n42-x\0z", 8));
}

TEST(TextStream, formattedWritesStopAt65535Characters) {
  MemoryStream memory;
  TextStream text(&memory);
  std::string big(70000, 'q');
  // The result counts the characters written, not those the format asked for: of 70000, the last
  // 4465 are dropped.
  EXPECT_EQ(text.printf("%s", big.c_str()), 65535u);
  EXPECT_EQ(memory.getBytes(), big.substr(0, 65535));
}

TEST(TextStream, writeLineReportsShortWrites) {
  test::TempDir dir;
  std::string path = dir.write("f", "data");
  Ptr<FileStream> readOnly(FileStream::open(path, Stream::Read));
  ASSERT_TRUE(readOnly);
  TextStream text(readOnly.get());
  // The stream accepts no bytes, and writeLine has to pass that on as false.
  EXPECT_FALSE(text.writeLine("%s", "a"));
  EXPECT_EQ(test::readFile(path), "data");
}

TEST(TextStream, readStringHoldsExactlyTheBytesRead) {
  MemoryStream memory("hello");
  TextStream text(&memory);
  std::string s = "previous contents";
  // The old contents are replaced, not appended to, and the string shrinks to what was read: 3
  // bytes, then the 2 left although 10 were asked for, then none.
  EXPECT_EQ(text.readString(s, 3), 3u);
  EXPECT_EQ(s, "hel");
  EXPECT_EQ(text.readString(s, 10), 2u);
  EXPECT_EQ(s, "lo");
  EXPECT_EQ(text.readString(s, 10), 0u);
  EXPECT_EQ(s, "");
}

namespace {

// Tells when it is destroyed.
class WatchedStream : public MemoryStream {
public:
  // Keeps a reference to the caller's flag, so the flag has to outlive the stream.
  WatchedStream(std::string bytes, bool& destroyed) : MemoryStream(std::move(bytes)), destroyed(destroyed) {}
  ~WatchedStream() override { destroyed = true; }

private:
  bool& destroyed;
};

}  // namespace

TEST(TextStream, deletesTheWrappedStreamOnlyWhenOwned) {
  bool destroyed = false;
  // Held by a plain pointer, because the last wrapper below is to delete it.
  auto* memory = new WatchedStream("one\ntwo\n", destroyed);
  std::string line;
  {
    TextStream text(memory);
    ASSERT_TRUE(text.readLine(line));
  }
  EXPECT_FALSE(destroyed);
  // Still usable after the wrapper is gone.
  TextStream second(memory);
  // The position belongs to the wrapped stream, and the first wrapper took no more than its line
  // from it, so the second goes on with "two".
  ASSERT_TRUE(second.readLine(line));
  EXPECT_EQ(line, "two");
  { TextStream owner(memory, true); }
  EXPECT_TRUE(destroyed);
}

TEST(TextStream, forwardsStreamOperations) {
  MemoryStream memory("abcdef");
  TextStream text(&memory);
  EXPECT_EQ(text.getSize(), 6u);
  EXPECT_TRUE(text.setPosition(4));
  EXPECT_EQ(text.getPosition(), 4u);
  // Position 7 lies beyond the 6 bytes and is refused; the position stays at 4, so the read that
  // follows gives "ef".
  EXPECT_FALSE(text.setPosition(7));
  EXPECT_EQ(readAll(text), "ef");
  EXPECT_TRUE(text.isEOF());
}
