/*
 * Changes real files in a temporary folder and checks when a file watcher reports them. Time is an
 * argument of each poll, so a test picks one starting point and adds multiples of the watcher's
 * own intervals to it. The usual pattern is a poll that takes in the change and reports nothing,
 * then one a settle time later that names the file once. The points given to one watcher go
 * forward from poll to poll, and the order of change and poll decides which stamp a change gets.
 */
#include <kesh/FileWatcher.h>
#include <kesh/Resource.h>
#include <kesh/Stream.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using kesh::FileWatcher;
using kesh::Path;
using Clock = FileWatcher::Clock;

// Puts a new file in the place of the old one, where writePlainly() rewrites the same file. A
// short write makes the callback return false.
bool writeAtomically(const std::string& path, const std::string& text) {
  return kesh::writeFileAtomically(Path(path), [&](kesh::Stream& stream) {
    return stream.write(text.data(), std::uint32_t(text.size())) == text.size();
  });
}

// Opening with "w" empties an existing file before the text goes in. A failed assertion leaves
// only this function; the caller carries on.
void writePlainly(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

// The kernel queues an event before the call that caused it returns, so a
// poll right after a write reads it, stamped with the time that poll is
// given: times are given, nothing sleeps.
struct Change {
  const char* name;
  // Prepares the folder before the watch starts.
  std::function<void(const test::TempDir&)> before;
  // Makes the change once the watch is in place.
  std::function<void(const test::TempDir&)> change;
};
const Change kChanges[] = {
    {"plainRewrite", [](const test::TempDir& d) { d.write("a.txt", "old"); },
     [](const test::TempDir& d) { writePlainly(d.file("a.txt"), "new"); }},
    {"renamedOver", [](const test::TempDir& d) { d.write("a.txt", "old"); },
     [](const test::TempDir& d) { ASSERT_TRUE(writeAtomically(d.file("a.txt"), "new")); }},
    {"createdLater", [](const test::TempDir&) {}, [](const test::TempDir& d) { d.write("a.txt", "new"); }},
    {"linkTargetRenamedOver",
     [](const test::TempDir& d) {
       // The target lies in another folder, so replacing it changes nothing in the folder that
       // holds the link.
       d.write("elsewhere/target.txt", "old");
       ASSERT_EQ(::symlink(d.file("elsewhere/target.txt").c_str(), d.file("a.txt").c_str()), 0);
     },
     [](const test::TempDir& d) {
       // The link stays; the file it points at is replaced.
       ASSERT_TRUE(writeAtomically(d.file("elsewhere/target.txt"), "new"));
     }},
};

class FileWatcherChange : public ::testing::TestWithParam<Change> {};

TEST_P(FileWatcherChange, isReportedOnceWhenItSettles) {
  test::TempDir dir;
  // A fatal failure inside the lambda returns from the lambda alone; this wrapper makes it end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(GetParam().before(dir));
  kesh::Ptr<FileWatcher> watcher = FileWatcher::create();
  ASSERT_TRUE(watcher);
  // In the `createdLater` case the file does not exist yet: a watch needs the folder, not the
  // file.
  ASSERT_TRUE(watcher->watch(Path(dir.file("a.txt"))));
  // A sibling nobody watches changes too.
  dir.write("b.txt", "other");

  ASSERT_NO_FATAL_FAILURE(GetParam().change(dir));
  const Clock::time_point t = Clock::now();
  EXPECT_TRUE(watcher->poll(t).empty()) << "reported before it settled";
  const std::vector<Path> changed = watcher->poll(t + FileWatcher::SETTLE_TIME);
  ASSERT_EQ(changed.size(), 1u);
  // The path is the one given to watch(), also when the change happened to a link's target.
  EXPECT_EQ(changed[0], Path(dir.file("a.txt")));
  EXPECT_TRUE(watcher->poll(t + FileWatcher::CREATE_TIME * 2).empty()) << "reported twice";
}

INSTANTIATE_TEST_SUITE_P(, FileWatcherChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileWatcher, waitsForAWriterToCloseANewFile) {
  test::TempDir dir;
  kesh::Ptr<FileWatcher> watcher = FileWatcher::create();
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(watcher->watch(Path(dir.file("a.txt"))));
  // Creates the file and keeps it open, as a slow writer would.
  const int fd = ::open(dir.file("a.txt").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const Clock::time_point t = Clock::now();
  EXPECT_TRUE(watcher->poll(t).empty());
  EXPECT_TRUE(watcher->poll(t + FileWatcher::SETTLE_TIME * 2).empty()) << "reported while still open";
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  // The close is first seen by this poll, so the settle time counts from here and not from the
  // creation.
  const Clock::time_point closed = t + FileWatcher::SETTLE_TIME * 3;
  EXPECT_TRUE(watcher->poll(closed).empty());
  EXPECT_EQ(watcher->poll(closed + FileWatcher::SETTLE_TIME).size(), 1u);
}

TEST(FileWatcher, ignoresDeletionAndStopsWhenUnwatched) {
  test::TempDir dir;
  dir.write("a.txt", "old");
  dir.write("b.txt", "old");
  kesh::Ptr<FileWatcher> watcher = FileWatcher::create();
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(watcher->watch(Path(dir.file("a.txt"))));
  ASSERT_TRUE(watcher->watch(Path(dir.file("b.txt"))));
  // Two kinds of silence at once: `a.txt` is watched but deleted, `b.txt` is rewritten but no
  // longer watched.
  ASSERT_EQ(::unlink(dir.file("a.txt").c_str()), 0);
  watcher->unwatch(Path(dir.file("b.txt")));
  writePlainly(dir.file("b.txt"), "new");
  const Clock::time_point t = Clock::now();
  EXPECT_TRUE(watcher->poll(t).empty());
  EXPECT_TRUE(watcher->poll(t + FileWatcher::CREATE_TIME * 2).empty());
  EXPECT_FALSE(watcher->isWatched(Path(dir.file("b.txt"))));
  // The folder stays watched for the file still listed.
  writePlainly(dir.file("a.txt"), "back");
  // Later than both polls above, so time does not run backwards for the watcher.
  const Clock::time_point back = t + FileWatcher::CREATE_TIME * 3;
  EXPECT_TRUE(watcher->poll(back).empty());
  EXPECT_EQ(watcher->poll(back + FileWatcher::SETTLE_TIME).size(), 1u);
}

// A refused watch must not leave the path listed.
TEST(FileWatcher, refusesAFileInAMissingFolder) {
  test::TempDir dir;
  kesh::Ptr<FileWatcher> watcher = FileWatcher::create();
  ASSERT_TRUE(watcher);
  EXPECT_FALSE(watcher->watch(Path(dir.file("missing/a.txt"))));
  EXPECT_FALSE(watcher->isWatched(Path(dir.file("missing/a.txt"))));
}

}  // namespace
