/*
 * Exercises loading, saving and naming of resources on real files in temporary folders, with a
 * small text resource and a codec whose writes can be told to fail, throw or kill the process. A
 * test that goes through files sets up a registry first, adds codecs to it, then search paths if
 * it loads by name. It then loads or saves and compares the result, the captured log and the
 * folder's listing, where a forgotten temporary file would show. Cases that need another user, a
 * resource limit, an alarm or a sudden death run in a forked child, which reports through its exit
 * code.
 */
#include "CurrentNames.h"
#include <CurrentRegistry.h>
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/TextStream.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace kesh;

namespace {

// A resource holding one text. Each test takes its own N, so that names
// left live by one test cannot meet another's.
template <int N>
class Note : public Resource<Note<N>> {
public:
  explicit Note(const std::string& name, const std::string& text = std::string())
      : Resource<Note<N>>(name), text(text) {}
  std::string text;
};

// Reads the whole file as the note's text, prefixed with the codec's name;
// a file starting with "bad" is refused. Writes the text, or fails as told.
template <int N>
class NoteCodec : public ResourceCodec<Note<N>> {
public:
  // WRITES stores the whole text and reports success. FAILS_HALFWAY stores half and returns false,
  // THROWS throws before the first byte, and DIES_HALFWAY kills the process once half the text is
  // flushed.
  enum Mode { WRITES, FAILS_HALFWAY, THROWS, DIES_HALFWAY };

  // Suffixes are added in the given order, which probesInOrder relies on.
  NoteCodec(const std::string& name, const std::vector<std::string>& suffixes)
      : ResourceCodec<Note<N>>(name) {
    // The base class depends on N, so addSuffix is found only when called through this.
    for (const std::string& s : suffixes)
      this->addSuffix(s);
  }

  using ResourceCodec<Note<N>>::read;
  using ResourceCodec<Note<N>>::write;

  // Notes the path, then hands over to the base class, so that tests can tell a fresh read from a
  // live instance being returned. The call names the base class because an unqualified one would
  // end up here again. The using lines above keep the base's other overloads visible, which these
  // overrides would hide.
  Note<N>* read(const Path& path, const std::string& name) override {
    reads.push_back(path.asString());
    return ResourceCodec<Note<N>>::read(path, name);
  }
  // The codec's name goes in front of the text so that a test can see which codec did the reading:
  // "hello" read by "Note codec" becomes "Note codec:hello".
  Note<N>* read(Stream& stream, const std::string& name) override {
    std::string text;
    TextStream(&stream).readString(text, stream.getSize());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the whole text.
    if (text.rfind("bad", 0) == 0) {
      Log::error("Bad note %s", name.c_str());
      return nullptr;
    }
    return new Note<N>(name, this->getName() + ":" + text);
  }
  // The call is counted before anything can fail, so writes includes attempts that failed or
  // threw.
  bool write(Stream& stream, const Note<N>& note) override {
    writes++;
    if (mode == THROWS)
      throw std::runtime_error("codec failed");
    // For the 100000-byte notes below, half is 50000 bytes: a truncated file that is clearly not
    // the old one.
    std::size_t half = mode == FAILS_HALFWAY || mode == DIES_HALFWAY ? note.text.size() / 2 : note.text.size();
    stream.write(note.text.data(), half);
    if (mode == DIES_HALFWAY) {
      // SIGKILL cannot be caught, so no destructor runs and buffered bytes would be lost. Flushing
      // first gets the half-written data out to the file.
      stream.flush();
      std::raise(SIGKILL);
    }
    // FAILS_HALFWAY ends here with false, after its half has been written.
    return mode == WRITES;
  }

  // One entry for each read by path, in order, whether or not the codec accepted the file.
  std::vector<std::string> reads;
  int writes = 0;
  // Tests change this between saves, through the reference that addNoteCodec returns.
  Mode mode = WRITES;
};

// N appears in no argument from which it must be deduced separately from the registry, so callers
// spell it out, as in addNoteCodec<1>. The registry receives the Ptr; the returned reference lets
// a test go on setting the mode and reading the counters.
template <int N>
NoteCodec<N>& addNoteCodec(CodecRegistry& registry, const std::string& name,
                           const std::vector<std::string>& suffixes) {
  return registry.add(Ptr<NoteCodec<N>>(new NoteCodec<N>(name, suffixes)));
}

// Replaces a file of that name; the folder has to exist. Closing writes the remaining data and the
// gzip trailer, so the file is complete on return.
void writeGzip(const std::string& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  gzwrite(file, text.data(), unsigned(text.size()));
  gzclose(file);
}

// Names starting with a dot are included, so temporary files show up too.
std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting makes the result comparable with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child process as an unprivileged user (root writes into
// read-only folders otherwise) and returns its exit code.
int runUnprivileged(const std::function<int()>& body) {
  // The child leaves through _exit, so it never returns into the test runner and skips the exit
  // handlers it inherited from the parent.
  pid_t child = fork();
  if (child == 0) {
    // The group has to change first: once the user id is no longer root, setgid would be refused.
    // Exit code 100 marks a failed switch.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 200 stands for a child ended by a signal. Like 100, it differs from the 0, 1 and 2 that the
  // body below returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace

TEST(Resource, loadsOnceAndReturnsTheLiveInstance) {
  test::TempDir dir;
  dir.write("logo.note", "hello");
  test::CurrentRegistry registry;
  NoteCodec<1>& codec = addNoteCodec<1>(registry, "Note codec", {"note"});
  ASSERT_TRUE(Resource<Note<1>>::addSearchPath(dir.path()));
  test::LogCapture log;
  // The Ptr keeps the note alive; the second load depends on that to find it.
  Ptr<Note<1>> logo(Resource<Note<1>>::load("logo"));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->getName(), "logo");
  EXPECT_EQ(logo->text, "Note codec:hello");
  EXPECT_EQ(logo->getPath().asString(), dir.file("logo.note"));
  // The same address and a read count still at 1 show that the file was not opened a second time.
  EXPECT_EQ(Resource<Note<1>>::load("logo"), logo.get());
  EXPECT_EQ(codec.reads.size(), 1u);
  // Gone from the registry, it is read again.
  logo.reset();
  logo = Resource<Note<1>>::load("logo");
  EXPECT_EQ(codec.reads.size(), 2u);
  // An empty name and a name without a file both give null, and neither logs anything, as the last
  // check confirms.
  EXPECT_EQ(Resource<Note<1>>::load(""), nullptr);
  EXPECT_EQ(Resource<Note<1>>::load("missing"), nullptr);
  EXPECT_TRUE(log.entries().empty());
}

// Search paths come first, then codecs by name, then their suffixes, then
// the compressed form of each candidate.
TEST(Resource, probesInOrder) {
  test::TempDir first, second;
  test::CurrentRegistry registry;
  addNoteCodec<2>(registry, "B codec", {"b1", "b2"});
  addNoteCodec<2>(registry, "A codec", {"a"});
  ASSERT_TRUE(Resource<Note<2>>::addSearchPath(first.path()));
  ASSERT_TRUE(Resource<Note<2>>::addSearchPath(second.path()));

  // The A codec would win by name, but its file is in the second folder. The first folder is
  // searched with every codec and suffix before the second is looked at.
  second.write("x.a", "second");
  first.write("x.b2", "first");
  Ptr<Note<2>> x(Resource<Note<2>>::load("x"));
  ASSERT_TRUE(x);
  EXPECT_EQ(x->text, "B codec:first");

  first.write("y.b2", "b2");
  first.write("y.b1.gz", "b1 compressed");  // plain bytes: zlib reads them as they are
  // The A codec was added after the B codec, yet y.a wins: codecs are tried by name, not in the
  // order they were added.
  first.write("y.a", "a");
  Ptr<Note<2>> y(Resource<Note<2>>::load("y"));
  ASSERT_TRUE(y);
  EXPECT_EQ(y->text, "A codec:a");

  first.write("z.b2", "b2");
  // b1 is listed before b2, and its compressed form belongs to its turn, so z.b1.gz is found
  // before z.b2.
  writeGzip(first.file("z.b1.gz"), "b1 compressed");
  Ptr<Note<2>> z(Resource<Note<2>>::load("z"));
  ASSERT_TRUE(z);
  EXPECT_EQ(z->text, "B codec:b1 compressed");
  EXPECT_EQ(z->getPath().asString(), first.file("z.b1.gz"));
  // The path's suffix is just the last part, "gz", although the codec was chosen by "b1".
  EXPECT_EQ(z->getPath().getSuffix(), "gz");

  // With both forms present, the plain file is taken before the compressed one.
  first.write("w.b1", "plain");
  writeGzip(first.file("w.b1.gz"), "compressed");
  Ptr<Note<2>> w(Resource<Note<2>>::load("w"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->text, "B codec:plain");
}

// A name may carry its suffix, and a folder below a search path: as a
// show names "plasma.frag" or "data/plasma.frag" for what "plasma" finds.
TEST(Resource, namesMayCarryTheirSuffixOrAFolder) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  addNoteCodec<12>(registry, "Note codec", {"a", "b"});
  ASSERT_TRUE(Resource<Note<12>>::addSearchPath(dir.path()));
  dir.write("data/plasma.a", "plasma");
  writeGzip(dir.file("ring.b.gz"), "ring");
  struct Case {
    const char* name;
    const char* file;  // below dir; null when nothing is found
  };
  // The null rows set the limits. "data/plasma.b" and "ring.a" name a suffix that the file does
  // not have, and no other is tried in its place. "plasma.a" lies in data, and folders below a
  // search path are not searched unless the name gives them.
  const Case cases[] = {
      {"data/plasma", "data/plasma.a"}, {"data/plasma.a", "data/plasma.a"}, {"ring", "ring.b.gz"},
      {"ring.b", "ring.b.gz"},          {"ring.b.gz", "ring.b.gz"},         {"data/plasma.b", nullptr},
      {"plasma.a", nullptr},            {"ring.a", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<Note<12>> note(Resource<Note<12>>::load(c.name));
    // An assertion here ends the test at the first row that is wrongly found or missed, before the
    // path is looked at.
    ASSERT_EQ(bool(note), c.file != nullptr);
    if (note) {
      EXPECT_EQ(note->getPath().asString(), dir.file(c.file));
    }
  }
}

TEST(Resource, skipsFoldersAndFilesACodecRefuses) {
  test::TempDir first, second;
  test::CurrentRegistry registry;
  addNoteCodec<3>(registry, "Note codec", {"note"});
  ASSERT_TRUE(Resource<Note<3>>::addSearchPath(first.path()));
  ASSERT_TRUE(Resource<Note<3>>::addSearchPath(second.path()));
  // A folder whose name fits and a file the codec refuses both stand in the first search path.
  // Neither may end the search, as the second path holds a usable file for each name.
  std::filesystem::create_directory(first.file("folder.note"));
  first.write("broken.note", "bad data");
  second.write("folder.note", "found");
  writeGzip(second.file("broken.note.gz"), "good");
  test::LogCapture log;
  Ptr<Note<3>> folder(Resource<Note<3>>::load("folder"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->getPath().asString(), second.file("folder.note"));
  Ptr<Note<3>> broken(Resource<Note<3>>::load("broken"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->getPath().asString(), second.file("broken.note.gz"));
  // The single message comes from the codec refusing first/broken.note; passing over the folder
  // logs nothing.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Bad note broken"});
}

// A duplicate still counts as success, with a warning, because the folder is searchable either
// way.
TEST(Resource, addSearchPathAcceptsOnlyNewFolders) {
  test::TempDir dir;
  dir.write("data/file", "x");
  const std::string data = dir.file("data");
  test::CurrentRegistry registry;
  struct Case {
    std::string path;
    bool result;
    Log::Level level;
    std::string message;
  };
  // The order of the rows matters: the one with the trailing slash adds the folder, and the last
  // one is then its duplicate, although it is spelled without the slash. Swapped, the warning
  // would come from the other row.
  const Case cases[] = {
      {dir.file("missing"), false, Log::ERROR, "Invalid search path " + dir.file("missing")},
      {data + "/file", false, Log::ERROR, "Invalid search path " + data + "/file"},
      {data + "/", true, Log::ERROR, ""},
      {data, true, Log::WARNING, "Duplicate search path " + data + " not added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new capture for each row, so that the count of entries starts at zero.
    test::LogCapture log;
    EXPECT_EQ(Resource<Note<4>>::addSearchPath(c.path), c.result);
    // An empty message means that nothing may be logged; the level in that row is not looked at.
    if (c.message.empty()) {
      EXPECT_TRUE(log.entries().empty());
    } else {
      ASSERT_EQ(log.entries().size(), 1u);
      EXPECT_EQ(log.entries()[0].level, c.level);
      EXPECT_EQ(log.entries()[0].text, c.message);
    }
  }
  EXPECT_EQ(Resource<Note<4>>::getSearchPaths(), std::vector<Path>{Path(data)});
}

// Suffixes are told apart by case, so "png" and "PNG" stand side by side while "Png" matches
// neither. A repeated suffix is logged and leaves the list and its order as they were.
TEST(ResourceCodec, suffixesAreExactAndUnique) {
  NoteCodec<5> codec("Note codec", {"png", "PNG"});
  test::LogCapture log;
  codec.addSuffix("png");
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Duplicate suffix png not added"});
  EXPECT_EQ(codec.getSuffixes(), (std::vector<std::string>{"png", "PNG"}));
  EXPECT_TRUE(codec.supportsSuffix("PNG"));
  EXPECT_FALSE(codec.supportsSuffix("Png"));
  EXPECT_FALSE(codec.supportsSuffix(""));
}

TEST(Resource, saveChoosesTheCodecBySuffix) {
  test::TempDir dir;
  Note<6> note("n", "contents");
  test::CurrentRegistry registry;
  {
    test::LogCapture log;
    // The registry has no codec for this type yet, which gives its own warning rather than the
    // message for an unknown suffix.
    EXPECT_FALSE(Resource<Note<6>>::save(dir.file("n.note"), note));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"No codecs found for writing"});
    EXPECT_EQ(log.entries()[0].level, Log::WARNING);
  }
  // Both codecs take "note", and the A codec, tried first, gives up after 4 of the 8 bytes. The B
  // codec must then start on an empty file, or the result would not be exactly "contents".
  NoteCodec<6>& failing = addNoteCodec<6>(registry, "A codec", {"note"});
  addNoteCodec<6>(registry, "B codec", {"note", "txt"});
  failing.mode = NoteCodec<6>::FAILS_HALFWAY;
  {
    test::LogCapture log;
    EXPECT_TRUE(Resource<Note<6>>::save(dir.file("n.note"), note));
    // Shows that the failing codec was really asked and not passed over.
    EXPECT_EQ(failing.writes, 1);
    EXPECT_EQ(test::readFile(dir.file("n.note")), "contents");
    EXPECT_TRUE(log.entries().empty());
  }
  // An unknown suffix, a compressed form and no suffix at all. Loading finds "n.note.gz" through
  // the codec for "note", but saving does not compress, so it is refused here.
  for (const char* name : {"n.png", "n.note.gz", "n"}) {
    SCOPED_TRACE(name);
    test::LogCapture log;
    EXPECT_FALSE(Resource<Note<6>>::save(dir.file(name), note));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Unable to write resource with any known codec"});
    EXPECT_FALSE(Path(dir.file(name)).exists());
  }
}

// A failed save leaves the old file as it was and no temporary file.
TEST(Resource, failedWritesKeepTheOldFile) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  NoteCodec<7>& codec = addNoteCodec<7>(registry, "Note codec", {"show"});
  const std::string target = dir.write("demo.show", "the user's show");
  Note<7> note("n", std::string(100000, 'n'));

  codec.mode = NoteCodec<7>::FAILS_HALFWAY;
  // Calls the codec's write by path directly; the next case goes through save instead.
  EXPECT_FALSE(codec.write(Path(target), note));
  EXPECT_EQ(test::readFile(target), "the user's show");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"demo.show"});

  codec.mode = NoteCodec<7>::THROWS;
  // The exception reaches the caller of save, and the temporary file has to be removed on that way
  // out as well.
  EXPECT_THROW((void)Resource<Note<7>>::save(target, note), std::runtime_error);
  EXPECT_EQ(test::readFile(target), "the user's show");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"demo.show"});

  // The target is a folder: nothing to replace.
  std::filesystem::create_directory(dir.file("folder.show"));
  // Back to a codec that succeeds, so that the folder in the target's place is the sole cause of
  // failure.
  codec.mode = NoteCodec<7>::WRITES;
  test::LogCapture log;
  EXPECT_FALSE(codec.write(Path(dir.file("folder.show")), note));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to write file " + dir.file("folder.show") +
                                                  ": Is a directory"});
  EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"demo.show", "folder.show"}));
}

TEST(Resource, writeIntoAFolderThatCannotBeWrittenFails) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  addNoteCodec<8>(registry, "Note codec", {"show"});
  Note<8> note("n", "new");
  const std::string target = dir.write("locked/demo.show", "old");
  // The child may run under another user id and must be able to pass through the temporary folder
  // to reach "locked".
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Without write permission no new file can be created in the folder, so the save fails before
  // the codec's data could touch demo.show.
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
  int result = runUnprivileged([&] {
    test::LogCapture log;
    bool saved = Resource<Note<8>>::save(target, note);
    bool logged = log.contains("Failed to open file " + target + ": Permission denied");
    // 0 means that the save failed with the expected message, 1 that it succeeded, 2 that it
    // failed without that message.
    return saved ? 1 : logged ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  // Write permission has to come back before the entries of this folder can be deleted.
  chmod(dir.file("locked").c_str(), 0755);
  EXPECT_EQ(test::readFile(target), "old");
  EXPECT_EQ(listFolder(dir.file("locked")), std::vector<std::string>{"demo.show"});

  // A parent that is a file or that does not exist.
  for (const std::string& path : {dir.file("locked/demo.show/x.show"), dir.file("none/x.show")}) {
    test::LogCapture log;
    EXPECT_FALSE(Resource<Note<8>>::save(path, note));
    ASSERT_FALSE(log.texts().empty());
    // Only the start is compared, since the system's reason differs between a parent that is a
    // file and one that is missing.
    EXPECT_EQ(log.texts()[0].rfind("Failed to open file " + path + ": ", 0), 0u);
  }
}

// The disk fills up while the data is flushed: the codec reported success,
// yet the save fails and the old file stays. A file size limit stands in
// for the full disk (in a child process, which the limit would hamper).
TEST(Resource, fullDiskDuringSaveKeepsTheOldFile) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  addNoteCodec<9>(registry, "Note codec", {"show"});
  // 1 << 20 is 1048576 bytes, sixteen times the limit of 1 << 16 = 65536 set below, so the write
  // is certain to run into it.
  Note<9> note("n", std::string(1 << 20, 'n'));
  const std::string target = dir.write("demo.show", "the user's show");
  pid_t child = fork();
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which would end the child. With the signal ignored, the
    // write fails with an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 16, 1 << 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    test::LogCapture log;
    bool saved = Resource<Note<9>>::save(target, note);
    // The cause comes first, with the path: what the status line shows.
    bool logged = !log.texts().empty() && log.texts()[0] == "Failed to write file " + target + ": File too large";
    // Same codes as above: 1 for a save that succeeded, 2 for a missing message.
    _exit(saved ? 1 : logged ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit status has a meaning only if the child exited by itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::readFile(target), "the user's show");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"demo.show"});
}

// A save killed half-way leaves its temporary file; the next save of the
// same file removes it, and nothing else: not another file's, not a name
// that only looks alike, not a folder, not one a running save holds.
TEST(Resource, saveRemovesWhatKilledSavesLeft) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  NoteCodec<11>& codec = addNoteCodec<11>(registry, "Note codec", {"show"});
  const std::string target = dir.write("demo.show", "the user's show");
  codec.mode = NoteCodec<11>::DIES_HALFWAY;
  pid_t child = fork();
  // The codec kills the child during this save, so reaching _exit at all means that the test went
  // wrong.
  if (child == 0)
    _exit(Resource<Note<11>>::save(target, Note<11>("n", std::string(100000, 'n'))) ? 1 : 2);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left = listFolder(dir.path());
  ASSERT_EQ(left.size(), 2u);
  // ".demo.show." has 11 characters, which leaves 6 for the part that makes the name unique: 17 in
  // all.
  EXPECT_TRUE(left[0].rfind(".demo.show.", 0) == 0 && left[0].size() == 17) << left[0];

  // Each name misses the pattern in one way: four characters at the end, a character that is no
  // letter or digit, seven characters, another file's name, no leading dot, and a further part in
  // between.
  const std::vector<std::string> kept = {".demo.show.ab12",   ".demo.show.abc12!",  ".demo.show.abc1234",
                                         ".other.show.abc123", "demo.show.abc123",  ".demo.show.tmp.abc123"};
  for (const std::string& name : kept)
    dir.write(name, "someone else's");
  // "Folder" has six letters, so the name fits the pattern and just the kind of entry protects it.
  std::filesystem::create_directory(dir.file(".demo.show.Folder"));
  const std::string held = dir.write(".demo.show.Held00", "a save under way");
  // "Held00" fits the pattern too. An flock belongs to the open file, not to the process, so it
  // also holds against the save made below in this same process.
  int holder = open(held.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  // The mode is still DIES_HALFWAY in the parent; without this line the next save would kill the
  // test run.
  codec.mode = NoteCodec<11>::WRITES;
  EXPECT_TRUE(Resource<Note<11>>::save(target, Note<11>("n", "new")));
  // Closing releases the lock, so it has to wait until the save is done.
  close(holder);
  std::vector<std::string> expected = kept;
  // The killed save's file is absent from this list, and so is any temporary file of the save that
  // just succeeded.
  expected.insert(expected.end(), {".demo.show.Folder", ".demo.show.Held00", "demo.show"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listFolder(dir.path()), expected);
  EXPECT_EQ(test::readFile(target), "new");
}

// Only regular files are read: a FIFO named as a resource gives a clear
// error at once rather than waiting for a writer that never comes (in a
// child process with an alarm, so that a wait fails the test, not the run).
TEST(Resource, readsOnlyRegularFiles) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  addNoteCodec<13>(registry, "Note codec", {"note"});
  ASSERT_EQ(mkfifo(dir.file("pipe.note").c_str(), 0600), 0);
  // The compressed name is tried as well, so that both the plain and the gzip way of opening are
  // covered.
  ASSERT_EQ(mkfifo(dir.file("pipe.note.gz").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.note"));
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("pipe.note"), "Failed to open file " + dir.file("pipe.note") + ": not a regular file"},
      {dir.file("pipe.note.gz"), "Failed to open file " + dir.file("pipe.note.gz") + ": not a regular file"},
      {dir.file("folder.note"), "Failed to open file " + dir.file("folder.note") + ": not a regular file"},
      {dir.file("none.note"), "Failed to open file " + dir.file("none.note") + ": No such file or directory"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    pid_t child = fork();
    if (child == 0) {
      // If opening the FIFO blocks, SIGALRM ends the child after ten seconds and the parent sees a
      // signal instead of an exit code.
      alarm(10);
      test::LogCapture log;
      // readFile takes the path itself, so this test needs no search path.
      Note<13>* note = Resource<Note<13>>::readFile(path);
      // The log must hold exactly this one message: 1 means that a note came back, 2 that the log
      // differs.
      _exit(note ? 1 : log.texts() == std::vector<std::string>{message} ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(Resource, replacingKeepsPermissionsAndLinks) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  addNoteCodec<10>(registry, "Note codec", {"show"});
  const std::string real = dir.write("real.show", "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), dir.file("link.show").c_str()), 0);
  // The save goes through the link. Renaming a new file over the link's own name would turn it
  // into a regular file and leave real.show old.
  EXPECT_TRUE(Resource<Note<10>>::save(dir.file("link.show"), Note<10>("n", "new")));
  struct stat status;
  // lstat looks at the link itself, where stat would follow it to real.show.
  ASSERT_EQ(lstat(dir.file("link.show").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat(real.c_str(), &status), 0);
  // The mask drops the file type and keeps the permission bits.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(test::readFile(real), "new");

  // A new file follows the umask: 0666 without 022 gives 0644. The umask belongs to the whole
  // process, so the old one is put back.
  mode_t mask = umask(022);
  EXPECT_TRUE(Resource<Note<10>>::save(dir.file("fresh.show"), Note<10>("m", "x")));
  umask(mask);
  ASSERT_EQ(stat(dir.file("fresh.show").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(listFolder(dir.path()),
            (std::vector<std::string>{"fresh.show", "link.show", "real.show"}));
}

TEST(Resource, copiesKeepThePathUnderANewName) {
  const test::CurrentNames names;
  Note<11> original("original", "t");
  original.setPath("data/original.note");
  Note<11> copy(original);
  // The copy cannot share the name, as load("original") has to go on returning the first object;
  // it gets a generated one starting with "auto:".
  EXPECT_NE(copy.getName(), "original");
  EXPECT_EQ(copy.getName().rfind("auto:", 0), 0u);
  EXPECT_EQ(copy.getPath().asString(), "data/original.note");
  // Nothing is read here: the constructor alone made the note known under its name.
  EXPECT_EQ(Resource<Note<11>>::load("original"), &original);
}

namespace {
// Takes its name from the note it is made from, "base" giving "base.outline", so that it can be
// found from the note's name.
class Outline : public DerivedResource<Outline, Note<12>> {
public:
  explicit Outline(const Note<12>& note) : DerivedResource(note.getName() + ".outline") {}
};
}  // namespace

TEST(Resource, derivedResourcesAreNamedInstancesToo) {
  const test::CurrentNames names;
  Note<12> note("base");
  Outline outline(note);
  // The lookup goes by the derived type and returns this very object, without a codec or a file.
  EXPECT_EQ(Resource<Outline>::load("base.outline"), &outline);
  EXPECT_TRUE(outline.getPath().isEmpty());
}
