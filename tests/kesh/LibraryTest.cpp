// The base library's start-up: its codecs with "." as their search path,
// the registry of names, one library at a time, and a clean start after
// the last one.
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Exception.h>
#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Mesh.h>
#include <kesh/Model.h>
#include <kesh/NameRegistry.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kesh;

namespace {

template <typename T>
std::vector<std::string> codecNames(const CodecRegistry& registry) {
  std::vector<std::string> names;
  for (const ResourceCodec<T>* codec : registry.getCodecs<T>())
    names.push_back(codec->getName());
  return names;
}

const std::vector<Path> kDot{Path(".")};

}  // namespace

TEST(Library, startsTheBaseCodecsWithDotAndTakesThemAlongWhenItGoes) {
  {
    Ptr<Library> library = Library::create();
    ASSERT_TRUE(library);
    const CodecRegistry& codecs = library->getCodecs();
    EXPECT_EQ(CodecRegistry::getCurrent(), &codecs);
    EXPECT_EQ(codecNames<Image>(codecs), (std::vector<std::string>{"JPEG image codec", "PNG image codec"}));
    EXPECT_EQ(codecNames<Font>(codecs), (std::vector<std::string>{"FreeType font codec", "XML font codec"}));
    EXPECT_EQ(codecNames<Mesh>(codecs), std::vector<std::string>{"XML mesh codec"});
    EXPECT_EQ(codecNames<Model>(codecs), std::vector<std::string>{"glTF and OBJ model codec"});
    EXPECT_EQ(Resource<Image>::getSearchPaths(), kDot);
    EXPECT_EQ(Resource<Font>::getSearchPaths(), kDot);
    EXPECT_EQ(Resource<Mesh>::getSearchPaths(), kDot);
    EXPECT_EQ(Resource<Model>::getSearchPaths(), kDot);

    try {
      (void)Library::create();
      ADD_FAILURE() << "a second library started";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Another codec registry is current");
    }
    EXPECT_EQ(CodecRegistry::getCurrent(), &codecs);
    ASSERT_TRUE(Resource<Image>::addSearchPath("data"));
  }
  EXPECT_EQ(CodecRegistry::getCurrent(), nullptr);
  EXPECT_TRUE(Resource<Image>::getSearchPaths().empty());

  Ptr<Library> again = Library::create();
  ASSERT_TRUE(again);
  EXPECT_EQ(Resource<Image>::getSearchPaths(), kDot);
}

// Names live in the library: a name is refused while another instance of
// the library holds it, free again in the next library, and an instance
// that outlives its library is found nowhere and goes quietly. Without a
// library nothing is listed, so nothing lingers for the process exit.
TEST(Library, holdsTheNamesOfLiveInstancesForItsLifetimeOnly) {
  Ptr<Image> survivor;
  {
    Ptr<Library> library = Library::create();
    ASSERT_TRUE(library);
    EXPECT_EQ(NameRegistry::getCurrent(), &library->getNames());
    Image held(GREY8, 1, 1, "held");
    EXPECT_EQ(Image::find("held"), &held);
    EXPECT_THROW(Image(GREY8, 1, 1, "held"), Exception);
    survivor.reset(new Image(GREY8, 1, 1, "survivor"));
    EXPECT_EQ(library->getNames().count(), 2u);
  }
  EXPECT_EQ(NameRegistry::getCurrent(), nullptr);
  EXPECT_EQ(Image::find("survivor"), nullptr);

  Ptr<Library> again = Library::create();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->getNames().count(), 0u);
  Image reborn(GREY8, 1, 1, "survivor");
  EXPECT_EQ(Image::find("survivor"), &reborn);
  EXPECT_EQ(survivor->getName(), "survivor");
  survivor.reset();  // listed in the library that went: this one is untouched
  EXPECT_EQ(Image::find("survivor"), &reborn);
}

// In a working folder the process may not search, "." is refused: start-up
// logs why and fails, leaving no registry behind. Run by an unprivileged
// child, as root may search anything.
TEST(Library, failsWhenDotIsNoUsableFolder) {
  test::TempDir dir;
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  }
  pid_t child = fork();
  if (child == 0) {
    if ((root && (setgid(65534) != 0 || setuid(65534) != 0)) || chdir(dir.path().c_str()) != 0 ||
        chmod(dir.path().c_str(), 0) != 0)
      _exit(100);
    test::LogCapture log;
    Ptr<Library> library = Library::create();
    if (library)
      _exit(1);
    if (log.texts() != std::vector<std::string>{"Invalid search path ."})
      _exit(2);
    _exit(CodecRegistry::getCurrent() ? 3 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(dir.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
