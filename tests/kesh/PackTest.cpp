// Pack files: what a writer puts in comes back byte for byte, and a reader
// refuses, with a message, every damaged, truncated or unsafe pack.
#include <kesh/Pack.h>

#include "TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++)
    out += text;
  return out;
}

// Bytes zlib cannot shrink.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  // The fixed seed makes each call give the same bytes, so a test can call noise(5000) again to
  // get the expected contents. The unsigned product wraps at 32 bits, which is well defined, and
  // the top byte is used because the low bits of such a generator repeat after a short cycle.
  std::uint32_t state = 12345;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = char(state >> 24);
  }
  return out;
}

// The order matters to the tests: the show comes first and compresses well, the music comes last
// and is stored as it is, so the final byte of the pack is a byte of the music.
std::string twoFilePack() {
  kesh::PackWriter writer;
  std::string error;
  EXPECT_TRUE(writer.add("data/show.show", repeated("<show/>", 100), error)) << error;
  EXPECT_TRUE(writer.add("data/music.ogg", noise(5000), error)) << error;
  return writer.toBytes();
}

// Overwrites four bytes in place, lowest byte first; the string must already reach to at + 4.
// put32(b, 12, 3) leaves 3, 0, 0, 0 at 12 to 15.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; i++)
    bytes[at + i] = char(value >> (8 * i));
}

// A pack of one entry whose index is written by hand, with a valid CRC:
// what a hostile writer could make.
std::string packWithName(const std::string& name) {
  // The single index record is a 2-byte name length, the name, one byte of 0, then the data's
  // offset and two sizes of 8 bytes each, and a 4-byte CRC of the data: 31 bytes plus the name.
  std::string index;
  auto put = [&](std::uint64_t value, int count) {
    for (int i = 0; i < count; i++)
      index.push_back(char(value >> (8 * i)));
  };
  put(name.size(), 2);
  index += name;
  put(0, 1);
  // The data follows the 24-byte header and the index. For "a/b.png" that is 24 + 7 + 31 = 62.
  put(24 + name.size() + 31, 8);
  put(1, 8);
  put(1, 8);
  put(crc32(0, reinterpret_cast<const Bytef*>("x"), 1), 4);
  // The length is given because the text ends in a zero byte that belongs to it and that a plain
  // conversion from a literal would drop.
  std::string out("TOVELPK\0", 8);
  // Room for four 32-bit numbers, filled in below: format version, number of entries, size of the
  // index and its CRC.
  out += std::string(16, '\0');
  put32(out, 8, 1);
  put32(out, 12, 1);
  put32(out, 16, std::uint32_t(index.size()));
  // A correct checksum takes the reader past the test for a damaged index and on to the name,
  // which is what these packs are about.
  put32(out, 20, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(index.data()), uInt(index.size()))));
  return out + index + "x";
}

}  // namespace

TEST(Pack, givesBackEveryFileInOrderStoringWhatZlibCannotShrink) {
  std::string error;
  kesh::Ptr<kesh::Pack> pack = kesh::Pack::fromBytes(twoFilePack(), error);
  ASSERT_TRUE(pack) << error;
  ASSERT_EQ(pack->getEntries().size(), 2u);
  EXPECT_EQ(pack->getEntries()[0].name, "data/show.show");
  EXPECT_EQ(pack->getEntries()[0].method, kesh::Pack::ZLIB);
  // The show is 100 times 7 bytes, so anything below 700 means that it shrank.
  EXPECT_LT(pack->getEntries()[0].storedSize, 700u);
  EXPECT_EQ(pack->getEntries()[1].method, kesh::Pack::STORED);
  std::string bytes;
  ASSERT_TRUE(pack->read(*pack->find("data/show.show"), bytes, error)) << error;
  EXPECT_EQ(bytes, repeated("<show/>", 100));
  ASSERT_TRUE(pack->read(*pack->find("data/music.ogg"), bytes, error)) << error;
  EXPECT_EQ(bytes, noise(5000));
  EXPECT_EQ(pack->find("data"), nullptr);
  EXPECT_TRUE(pack->isFolder("data"));
  EXPECT_FALSE(pack->isFolder("data/show.show"));
}

TEST(Pack, writesThroughTheFileAndReadsItBack) {
  test::TempDir dir;
  kesh::PackWriter writer;
  std::string error;
  ASSERT_TRUE(writer.add("a.show", "<show/>", error));
  ASSERT_TRUE(writer.add("@/usr/share/x.ttf", "", error));
  ASSERT_TRUE(writer.write(dir.file("out.pack")));
  kesh::Ptr<kesh::Pack> pack = kesh::Pack::open(dir.file("out.pack"), error);
  ASSERT_TRUE(pack) << error;
  // Filled beforehand, so that reading an empty entry has to clear the string and not just append
  // nothing.
  std::string bytes = "left over";
  ASSERT_TRUE(pack->read(*pack->find("@/usr/share/x.ttf"), bytes, error)) << error;
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(kesh::Pack::open(dir.file("none.pack"), error));
  // The system's own text for a missing file is passed on unchanged.
  EXPECT_EQ(error, "No such file or directory");
}

TEST(Pack, writerRefusesUnsafeAndRepeatedNames) {
  kesh::PackWriter writer;
  std::string error;
  EXPECT_TRUE(writer.add("a/b.png", "x", error));
  // The contents differ, so it is the name alone that makes a repeat.
  EXPECT_FALSE(writer.add("a/b.png", "y", error));
  EXPECT_EQ(error, "'a/b.png' is in the pack already");
  EXPECT_FALSE(writer.add("../b.png", "y", error));
  EXPECT_EQ(error, "'../b.png' cannot be a name in a pack");
}

// One way to spoil a good pack and the exact message it must lead to. The change is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct Damage {
  const char* name;
  // Changes a good pack's bytes.
  void (*apply)(std::string& bytes);
  const char* error;
};

// The offsets are those of the header: version at 8, entry count at 12, index size at 16, index
// from 24 on. Cutting to 12 bytes ends inside the header and to 40 inside the index, while byte 30
// lies in the index and upsets its checksum. A count of 3 is refused because the index holds two
// entries.
const Damage kDamages[] = {
    {"empty", [](std::string& b) { b.clear(); }, "not a pack file"},
    {"otherMagic", [](std::string& b) { b[0] = 'X'; }, "not a pack file"},
    {"headerCut", [](std::string& b) { b.resize(12); }, "the file is truncated"},
    {"newerVersion", [](std::string& b) { put32(b, 8, 2); }, "it is of format version 2; this program reads version 1"},
    {"noEntries", [](std::string& b) { put32(b, 12, 0); }, "its index is damaged"},
    {"moreEntries", [](std::string& b) { put32(b, 12, 3); }, "its index is damaged"},
    {"hugeIndex", [](std::string& b) { put32(b, 16, 0xFFFFFFF0u); }, "its index is damaged"},
    {"indexCut", [](std::string& b) { b.resize(40); }, "the file is truncated"},
    {"indexByte", [](std::string& b) { b[30] ^= 1; }, "its index is damaged"},
    {"dataCut", [](std::string& b) { b.resize(b.size() - 1); }, "the file is truncated"},
};

class PackRejects : public ::testing::TestWithParam<Damage> {};

TEST_P(PackRejects, withAMessage) {
  std::string bytes = twoFilePack();
  GetParam().apply(bytes);
  std::string error;
  EXPECT_FALSE(kesh::Pack::fromBytes(bytes, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(, PackRejects, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pack, damagedDataFailsItsEntryOnly) {
  std::string bytes = twoFilePack();
  // The last byte belongs to the stored music; the show before it is whole.
  bytes.back() ^= 0x40;
  std::string error;
  kesh::Ptr<kesh::Pack> pack = kesh::Pack::fromBytes(bytes, error);
  // Opening checks the index but not the data, so a pack with a spoiled entry still opens; the
  // checksum of the contents is compared when the entry is read.
  ASSERT_TRUE(pack) << error;
  std::string read;
  EXPECT_TRUE(pack->read(pack->getEntries()[0], read, error)) << error;
  EXPECT_FALSE(pack->read(pack->getEntries()[1], read, error));
  EXPECT_EQ(error, "its data is damaged");
  // A compressed entry's stream broken half way.
  bytes = twoFilePack();
  // The entry is copied, as the pack it comes from is a temporary that is gone at the end of this
  // statement.
  const kesh::PackEntry show = kesh::Pack::fromBytes(bytes, error)->getEntries()[0];
  bytes[show.offset + show.storedSize / 2] ^= 0x55;
  pack = kesh::Pack::fromBytes(bytes, error);
  ASSERT_TRUE(pack);
  EXPECT_FALSE(pack->read(pack->getEntries()[0], read, error));
  EXPECT_EQ(error, "its data is damaged");
}

TEST(Pack, readerRefusesNamesThatReachOutside) {
  std::string error;
  // The control case: the same handmade pack with a good name is accepted, so the refusals below
  // come from the names and not from the layout.
  ASSERT_TRUE(kesh::Pack::fromBytes(packWithName("a/b.png"), error)) << error;
  for (const char* name : {"/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.", ""}) {
    EXPECT_FALSE(kesh::Pack::fromBytes(packWithName(name), error)) << name;
    EXPECT_EQ(error, "an entry has an unsafe name") << name;
  }
}

TEST(Pack, entryNamesAreRelativeAndPlain) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Relative names stay relative once tidied. A path that climbs out is resolved against
  // /work/here, so ../shows/a.show becomes /work/shows/a.show and gets the "@" of absolute names.
  // An empty result means that no name is possible, as for /a/../../b, which climbs above the
  // root.
  const Case cases[] = {
      {"data/a.png", "data/a.png"},   {"./data//a.png", "data/a.png"},       {"data/post/../a.png", "data/a.png"},
      {"/usr/x.ttf", "@/usr/x.ttf"},  {"../shows/a.show", "@/work/shows/a.show"}, {"/a/../../b", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kesh::packEntryName(kesh::Path(c.path), "/work/here"), c.name) << c.path;
    // Each name made must also pass the check for valid entry names; the empty one is no name and
    // is skipped.
    if (*c.name) {
      EXPECT_TRUE(kesh::isPackEntryName(c.name)) << c.name;
    }
  }
}
