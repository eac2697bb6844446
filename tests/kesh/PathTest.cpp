/*
 * Checks path handling in two ways: a table of texts with the parts each one should split into,
 * and separate tests for joining, formatting and file system queries. Every table row runs as a
 * test of its own, so a failure names the row. Only the last test touches the disk, inside a
 * temporary folder.
 */
#include <TempDir.h>

#include <kesh/Path.h>

#include <gtest/gtest.h>
#include <unistd.h>

using kesh::Path;

struct PathCase {
  const char* name;
  const char* text;
  const char* normalised;
  const char* suffix;
  const char* last;
  const char* parent;
};

// The suffix is what follows the last dot of the last component: "data/a.png.gz" gives "gz", and
// the dot in "data.dir/readme" does not count. A path without a folder has the parent ".", while
// the root is its own parent.
const PathCase kPaths[] = {
    {"plain", "data/a.png", "data/a.png", "png", "a.png", "data"},
    {"gzip", "data/a.png.gz", "data/a.png.gz", "gz", "a.png.gz", "data"},
    {"dotInFolderOnly", "data.dir/readme", "data.dir/readme", "", "readme", "data.dir"},
    {"trailingSlashes", "data//", "data", "", "data", "."},
    {"root", "/", "/", "", "", "/"},
    {"rootSlashes", "///", "/", "", "", "/"},
    {"underRoot", "/etc", "/etc", "", "etc", "/"},
    {"empty", "", "", "", "", "."},
    {"endsInDot", "name.", "name.", "", "name.", "."},
};

class PathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathCases, splitsItsText) {
  const PathCase& c = GetParam();
  Path path(c.text);
  EXPECT_EQ(path.asString(), c.normalised);
  EXPECT_EQ(path.getSuffix(), c.suffix);
  EXPECT_EQ(path.getName(), c.last);
  EXPECT_EQ(path.getParent().asString(), c.parent);
}

INSTANTIATE_TEST_SUITE_P(, PathCases, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Path, joinsChildren) {
  EXPECT_EQ((Path("data/") + "logo.png").asString(), "data/logo.png");
  EXPECT_EQ((Path("/") + "etc").asString(), "/etc");
  EXPECT_EQ((Path("") + "logo.png").asString(), "logo.png");
  EXPECT_EQ(Path(".").join("x").join("y").asString(), "./x/y");
}

TEST(Path, formatsButNeverTakesAPlainStringAsAFormat) {
  // A doubled slash inside the result stays, but a trailing one is dropped.
  EXPECT_EQ(Path::format("%s/%i.png", "frames/", 7).asString(), "frames//7.png");
  EXPECT_EQ(Path::format("%s/", "out").asString(), "out");
  EXPECT_EQ(Path("100%s%n.png").asString(), "100%s%n.png");
}

TEST(Path, asksTheFileSystem) {
  test::TempDir dir;
  std::string file = dir.write("sub/file.txt", "x");
  ASSERT_EQ(::symlink(file.c_str(), dir.file("link").c_str()), 0);
  // The target is never created. The link itself is there, yet exists() must be false, because the
  // queries follow links.
  ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
  struct Expect {
    std::string path;
    bool exists, isFile, isDirectory;
  };
  const Expect cases[] = {
      {file, true, true, false},
      {dir.file("sub"), true, false, true},
      {dir.file("sub/"), true, false, true},
      {dir.file("link"), true, true, false},
      {dir.file("dangling"), false, false, false},
      {dir.file("missing"), false, false, false},
      {"", false, false, false},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.path);
    Path path(e.path);
    EXPECT_EQ(path.exists(), e.exists);
    EXPECT_EQ(path.isFile(), e.isFile);
    EXPECT_EQ(path.isDirectory(), e.isDirectory);
  }
}
