// The virtual file layer: while a pack is mounted its files stand where
// they stood, for the path queries, openResourceFile, Resource<T>::load
// and libraries that open files by name.
#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/PackFiles.h>
#include <kesh/Resource.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own. One
// call to deflate with Z_FINISH is enough only when the output fits, and the 64 spare bytes allow
// for that wrapping around the short texts used here.
std::string gzipped(const std::string& text) {
  z_stream stream = {};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  // zlib declares its input pointer without const, though it only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Reads in pieces until a read gives 0 bytes, so the stream need not know its size.
std::string readAll(kesh::Stream& stream) {
  std::string bytes;
  char buffer[4096];
  while (std::size_t got = stream.read(buffer, sizeof buffer))
    bytes.append(buffer, got);
  return bytes;
}

// Names under "packed/", which the test's folder does not hold.
kesh::Ptr<kesh::PackFiles> mountSample(const std::string& extraName = "", const std::string& extraBytes = "") {
  // Builds the pack in memory and mounts it. The returned Ptr keeps the mount: when it goes, the
  // names vanish again, so callers hold it in a variable for as long as they need the files. A
  // name starting with "@/" stands for an absolute path, here /nowhere/abs.txt. An empty extraName
  // adds no fifth entry.
  kesh::PackWriter writer;
  std::string error;
  EXPECT_TRUE(writer.add("packed/show.show", "<show/>", error));
  EXPECT_TRUE(writer.add("packed/sub/a.txt", "alpha", error));
  EXPECT_TRUE(writer.add("packed/b.txt.gz", gzipped("beta beta beta"), error));
  EXPECT_TRUE(writer.add("@/nowhere/abs.txt", "absolute", error));
  if (!extraName.empty()) {
    EXPECT_TRUE(writer.add(extraName, extraBytes, error));
  }
  kesh::Ptr<kesh::Pack> pack = kesh::Pack::fromBytes(writer.toBytes(), error);
  EXPECT_TRUE(pack) << error;
  return kesh::PackFiles::mount(std::move(pack));
}

}  // namespace

TEST(PackFiles, filesAndFoldersStandWhereTheyWereWhileMounted) {
  {
    kesh::Ptr<kesh::PackFiles> files = mountSample();
    EXPECT_EQ(files->getShowPath().asString(), "packed/show.show");
    // Different spellings lead to one entry because the path is tidied as text first: packed/x is
    // in neither the pack nor the folder, yet "x/.." cancels out.
    for (const char* file : {"packed/sub/a.txt", "./packed//sub/a.txt", "packed/x/../sub/a.txt", "/nowhere/abs.txt"})
      EXPECT_TRUE(kesh::Path(file).isFile()) << file;
    // The pack lists files only; a folder exists because some entry's name passes through it.
    EXPECT_TRUE(kesh::Path("packed/sub").isDirectory());
    EXPECT_TRUE(kesh::Path("packed").exists());
    EXPECT_FALSE(kesh::Path("packed").isFile());
    EXPECT_FALSE(kesh::Path("packed/none.txt").exists());
    // The file system still answers for what the pack does not hold.
    EXPECT_TRUE(kesh::Path("/").isDirectory());

    kesh::Ptr<kesh::Stream> plain(kesh::openResourceFile("packed/sub/a.txt"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(readAll(*plain), "alpha");
    // The entry holds gzip data, and the stream unpacks it on the way, as the plain text read back
    // shows.
    kesh::Ptr<kesh::Stream> compressed(kesh::openResourceFile("packed/b.txt.gz"));
    ASSERT_TRUE(compressed);
    EXPECT_EQ(readAll(*compressed), "beta beta beta");
    kesh::Ptr<kesh::Stream> absolute(kesh::openResourceFile("/nowhere/abs.txt"));
    ASSERT_TRUE(absolute);
    EXPECT_EQ(readAll(*absolute), "absolute");
    // Only one pack can be mounted at a time, and the second attempt throws while files is alive.
    EXPECT_THROW(mountSample(), kesh::Exception);
  }
  // The block above ended the mount by destroying its Ptr, so there is no current one and the
  // paths are answered by the file system alone.
  EXPECT_FALSE(kesh::PackFiles::getCurrent());
  EXPECT_FALSE(kesh::Path("packed/sub/a.txt").exists());
  EXPECT_FALSE(kesh::Path("packed").isDirectory());
}

TEST(PackFiles, librariesThatOpenByNameGetAnInMemoryFile) {
  test::TempDir dir;
  const std::string disk = dir.write("disk.txt", "on disk");
  kesh::Ptr<kesh::PackFiles> files = mountSample();
  const kesh::Path path = kesh::getFileSystemPath("packed/sub/a.txt");
  // A library that wants a file name gets the path of an open descriptor of this process, which it
  // can open like any other file.
  EXPECT_EQ(path.asString().rfind("/proc/self/fd/", 0), 0u) << path.asString();
  EXPECT_EQ(test::readFile(path.asString()), "alpha");
  // Made once: the same name again.
  EXPECT_EQ(kesh::getFileSystemPath("./packed/sub/a.txt"), path);
  EXPECT_EQ(kesh::getFileSystemPath(disk).asString(), disk);
}

TEST(PackFiles, resourcesLoadFromThePack) {
  kesh::Ptr<kesh::Library> library = kesh::Library::create();
  ASSERT_TRUE(library);
  // The path is relative, so the test must run in the folder that holds data. The bytes are
  // checked for emptiness first, to keep a wrong working folder from looking like a fault of the
  // pack.
  const std::string png = test::readFile("data/grid.png");
  ASSERT_FALSE(png.empty());
  kesh::Ptr<kesh::PackFiles> files = mountSample("packed/images/dot.png", png);
  // The folder exists only in the pack, and is taken as a search path.
  ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("packed/images"));
  // Loaded by bare name: the search path supplies the folder and the loader the extension, which
  // the image's path then confirms.
  kesh::Ref<kesh::Image> image(kesh::Resource<kesh::Image>::load("dot"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getPath().asString(), "packed/images/dot.png");
  EXPECT_GT(image->getWidth(), 0u);
}

TEST(PackFiles, aDamagedEntryFailsToOpenWithAMessage) {
  kesh::PackWriter writer;
  std::string error;
  ASSERT_TRUE(writer.add("packed/show.show", "<show/>", error));
  ASSERT_TRUE(writer.add("packed/bad.txt", "a text that will not be whole", error));
  std::string bytes = writer.toBytes();
  // The last byte of the pack belongs to the data of the last entry, bad.txt. The index stays
  // whole, so the pack still mounts and the damage shows only when that entry is opened.
  bytes.back() ^= 1;
  kesh::Ptr<kesh::PackFiles> files = kesh::PackFiles::mount(kesh::Pack::fromBytes(bytes, error));
  test::LogCapture log;
  // Wrapped in a Ptr so that a stream returned against expectation is freed.
  EXPECT_FALSE(kesh::Ptr<kesh::Stream>(kesh::openResourceFile("packed/bad.txt")));
  EXPECT_TRUE(log.contains("Failed to open file packed/bad.txt: its data is damaged"));
  EXPECT_TRUE(kesh::getFileSystemPath("packed/bad.txt").isEmpty());
}

// Four files are opened and one path is asked for, but only two notes are expected: a and b count
// once each, b also when it comes through getFileSystemPath, and the file from the pack is left
// out. The order is that of the first use.
TEST(FileReadLog, notesFilesOfTheFileSystemOnceEach) {
  test::TempDir dir;
  const std::string a = dir.write("a.txt", "a");
  const std::string b = dir.write("b.txt", "b");
  kesh::Ptr<kesh::PackFiles> files = mountSample();
  kesh::FileReadLog reads;
  for (const std::string& path : {a, b, a, std::string("packed/sub/a.txt")})
    (void)kesh::Ptr<kesh::Stream>(kesh::openResourceFile(path));
  (void)kesh::getFileSystemPath(b);
  ASSERT_EQ(reads.getPaths().size(), 2u);
  EXPECT_EQ(reads.getPaths()[0].asString(), a);
  EXPECT_EQ(reads.getPaths()[1].asString(), b);
}
