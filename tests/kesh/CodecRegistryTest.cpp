// The codec registry: it owns its codecs and search paths, Resource<T>
// works on the current one, and a new registry starts clean.
#include <CurrentRegistry.h>
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Exception.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/TextStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kesh;

namespace {

template <int N>
class Clip : public Resource<Clip<N>> {
public:
  Clip(const std::string& name, const std::string& text) : Resource<Clip<N>>(name), text(text) {}
  std::string text;
};

// Reads a file's text, prefixed with the codec's name, into a clip; writes
// nothing. Records its own deletion.
template <int N>
class ClipCodec : public ResourceCodec<Clip<N>> {
public:
  ClipCodec(const std::string& name, std::vector<std::string>* deleted = nullptr)
      : ResourceCodec<Clip<N>>(name), deleted(deleted) {
    this->addSuffix("clip");
  }
  ~ClipCodec() override {
    if (deleted)
      deleted->push_back(this->getName());
  }
  using ResourceCodec<Clip<N>>::read;
  using ResourceCodec<Clip<N>>::write;
  Clip<N>* read(Stream& stream, const std::string& name) override {
    std::string text;
    TextStream(&stream).readString(text, stream.getSize());
    return new Clip<N>(name, this->getName() + ":" + text);
  }
  bool write(Stream&, const Clip<N>&) override { return false; }

private:
  std::vector<std::string>* deleted;
};

template <int N>
ClipCodec<N>& addClipCodec(CodecRegistry& registry, const std::string& name,
                           std::vector<std::string>* deleted = nullptr) {
  return registry.add(Ptr<ClipCodec<N>>(new ClipCodec<N>(name, deleted)));
}

// The message of the Exception that body throws; empty when it throws none.
std::string exceptionOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace

TEST(CodecRegistry, withoutACurrentOneNothingIsFoundAndASearchPathIsAMistake) {
  ASSERT_EQ(CodecRegistry::getCurrent(), nullptr);
  test::TempDir dir;
  dir.write("a.clip", "text");
  EXPECT_EQ(Resource<Clip<1>>::load("a"), nullptr);
  EXPECT_TRUE(Resource<Clip<1>>::getSearchPaths().empty());
  test::LogCapture log;
  EXPECT_FALSE(Resource<Clip<1>>::save(dir.file("b.clip"), Clip<1>("b", "text")));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"No codecs found for writing"});
  EXPECT_EQ(exceptionOf([&] { (void)Resource<Clip<1>>::addSearchPath(dir.path()); }),
            "No codec registry is current");
}

// What one registry was given is gone with it: the next one finds nothing
// until it is given the same again.
TEST(CodecRegistry, aNewRegistryStartsClean) {
  test::TempDir dir;
  dir.write("a.clip", "text");
  {
    test::CurrentRegistry first;
    addClipCodec<2>(first, "Clip codec");
    ASSERT_TRUE(Resource<Clip<2>>::addSearchPath(dir.path()));
    Ptr<Clip<2>> a(Resource<Clip<2>>::load("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "Clip codec:text");
  }
  EXPECT_EQ(CodecRegistry::getCurrent(), nullptr);

  test::CurrentRegistry second;
  EXPECT_TRUE(Resource<Clip<2>>::getSearchPaths().empty());
  EXPECT_TRUE(second.getCodecs<Clip<2>>().empty());
  EXPECT_EQ(Resource<Clip<2>>::load("a"), nullptr);
  addClipCodec<2>(second, "Clip codec");
  EXPECT_EQ(Resource<Clip<2>>::load("a"), nullptr);  // no search path yet
  ASSERT_TRUE(Resource<Clip<2>>::addSearchPath(dir.path()));
  Ptr<Clip<2>> a(Resource<Clip<2>>::load("a"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, "Clip codec:text");
}

TEST(CodecRegistry, aCodecNameIsTakenOncePerResourceType) {
  std::vector<std::string> deleted;
  test::CurrentRegistry registry;
  ClipCodec<3>& first = addClipCodec<3>(registry, "Clip codec", &deleted);
  EXPECT_EQ(exceptionOf([&] { addClipCodec<3>(registry, "Clip codec", &deleted); }),
            "Duplicate name for managed object");
  // The refused codec was handed over, so it is gone; the first stays.
  EXPECT_EQ(deleted, std::vector<std::string>{"Clip codec"});
  EXPECT_EQ(registry.getCodecs<Clip<3>>(), std::vector<ResourceCodec<Clip<3>>*>{&first});
  EXPECT_EQ(registry.findCodec<Clip<3>>("Clip codec"), &first);
  EXPECT_EQ(registry.findCodec<Clip<3>>("Other codec"), nullptr);

  ClipCodec<4>& other = addClipCodec<4>(registry, "Clip codec");
  EXPECT_EQ(registry.findCodec<Clip<4>>("Clip codec"), &other);
}

TEST(CodecRegistry, deletesItsCodecsNewestFirst) {
  std::vector<std::string> deleted;
  {
    CodecRegistry registry;
    addClipCodec<5>(registry, "B", &deleted);
    addClipCodec<6>(registry, "C", &deleted);
    addClipCodec<5>(registry, "A", &deleted);
    EXPECT_TRUE(deleted.empty());
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"A", "C", "B"}));
}

TEST(CodecRegistry, onlyOneIsCurrentAtATime) {
  test::CurrentRegistry first;
  {
    CodecRegistry second;
    EXPECT_EQ(exceptionOf([&] { second.makeCurrent(); }), "Another codec registry is current");
    first.makeCurrent();  // already current: nothing changes
  }
  // A registry that was never current leaves the current one alone.
  EXPECT_EQ(CodecRegistry::getCurrent(), &first);
}

// The folders of the document being worked on come before every family's
// own; a folder for every family is said to be missing once.
TEST(CodecRegistry, firstSearchPathsAndOneFolderForAll) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  addClipCodec<5>(registry, "Clip codec");
  addClipCodec<6>(registry, "Clip codec");
  ASSERT_TRUE(Resource<Clip<5>>::addSearchPath(dir.path()));
  dir.write("show/data/x.clip", "beside the show");
  dir.write("x.clip", "in the folder");
  {
    test::LogCapture log;
    EXPECT_FALSE(registry.addSearchPathToAll(dir.file("none")));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Invalid search path " + dir.file("none")});
  }
  EXPECT_TRUE(registry.addSearchPathToAll(dir.file("show")));
  EXPECT_EQ(Resource<Clip<5>>::getSearchPaths(), (std::vector<Path>{dir.path(), dir.file("show")}));
  EXPECT_EQ(Resource<Clip<6>>::getSearchPaths(), std::vector<Path>{dir.file("show")});

  registry.setFirstSearchPaths({dir.file("show/data"), dir.path()});
  EXPECT_EQ(Resource<Clip<5>>::getSearchPaths(),
            (std::vector<Path>{dir.file("show/data"), dir.path(), dir.file("show")}));
  Ptr<Clip<6>> clip(Resource<Clip<6>>::load("x"));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->text, "Clip codec:beside the show");
}
