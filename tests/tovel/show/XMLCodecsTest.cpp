// Every XML codec, from kesh's to the show's (this suite links them all):
// whatever is thrown while a document is read ends in a logged failure,
// never in an exception out of read.
#include <CurrentRegistry.h>
#include <LogCapture.h>
#include <TempDir.h>

#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgramCodec.h>
#include <tovel/render/StyleCodec.h>
#include <tovel/render/TerrainCodec.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/Exception.h>
#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/MeshCodecXML.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

const char* const kThrown = "Thrown while the document was read";

// A codec for the resources a document names (a font's image, a
// terrain's heightmap, a program's shader) that throws instead of reading
// its file "NAME.thrown".
template <typename T>
class ThrowingCodec : public kesh::ResourceCodec<T> {
public:
  ThrowingCodec() : kesh::ResourceCodec<T>("throwing codec") { this->addSuffix("thrown"); }
  T* read(kesh::Stream&, const std::string&) override { throw kesh::Exception(kThrown); }
  bool write(kesh::Stream&, const T&) override { return false; }
};

// Throws once, on the first error logged after it is made, from inside
// whatever logs it.
struct ThrowingLog : kesh::Log::Observer {
  ThrowingLog() { kesh::Log::addObserver(this); }
  ~ThrowingLog() override { kesh::Log::removeObserver(this); }
  void onEntry(kesh::Log::Level level, const std::string&) override {
    if (level != kesh::Log::ERROR || thrown)
      return;
    thrown = true;
    throw kesh::Exception(kThrown);
  }
  bool thrown = false;
};

struct Thrower {
  const char* name;
  const char* xml;
  // Reads the file at the path as a resource named "r" through its codec;
  // whether it gave one.
  std::function<bool(const kesh::Path&)> read;
  const char* message;
  // Whether a resource named "r" is left of its type.
  std::function<bool()> leftBehind;
  // The first error logged inside the handler throws (ThrowingLog).
  bool logThrows = false;
};

template <typename Codec, typename T>
std::function<bool(const kesh::Path&)> readWith() {
  return [](const kesh::Path& path) {
    Codec codec;
    kesh::Ptr<T> read(codec.read(path, "r"));
    return read != nullptr;
  };
}

template <typename T>
std::function<bool()> findsR() {
  return [] { return T::find("r") != nullptr; };
}

const Thrower kThrowers[] = {
    {"fontImage", "<fonts>\n<font characters=\"abc\" image=\"glyphs\"/></fonts>", readWith<kesh::FontCodecXML, kesh::Font>(),
     kThrown, findsR<kesh::Font>()},
    {"meshLog", "<meshes>\n<mesh version=\"2\"/></meshes>", readWith<kesh::MeshCodecXML, kesh::Mesh>(), kThrown,
     findsR<kesh::Mesh>(), true},
    {"programShader", "<program version=\"1\">\n <vertex-shader name=\"lit\"/></program>",
     readWith<tovel::GL::ShaderProgramCodec, tovel::GL::ShaderProgram>(), kThrown,
     findsR<tovel::GL::ShaderProgram>()},
    {"terrainHeightmap", "<terrains>\n<terrain version=\"1\" heightmap=\"hills\" x=\"1\" y=\"1\" z=\"1\"/></terrains>",
     readWith<tovel::render::TerrainCodec, tovel::render::Terrain>(), kThrown,
     findsR<tovel::render::Terrain>()},
    {"styleTechnique", "<style version=\"3\"><technique name=\"a\"/>\n<technique name=\"a\"/></style>",
     readWith<tovel::render::StyleCodec, tovel::render::Style>(), "Duplicate technique name",
     findsR<tovel::render::Style>()},
    {"secondShow", "<shows><show/>\n<show/></shows>", readWith<tovel::show::ShowCodec, tovel::show::Show>(),
     "Duplicate name for managed object", [] { return false; }},
};

class XMLCodecsCatch : public ::testing::TestWithParam<Thrower> {
protected:
  XMLCodecsCatch() {
    registry.make<ThrowingCodec<kesh::Image>>();
    registry.make<ThrowingCodec<tovel::GL::VertexShader>>();
    for (const char* name : {"glyphs", "hills", "lit"})
      dir.write(std::string(name) + ".thrown", "");
    EXPECT_TRUE(kesh::Resource<kesh::Image>::addSearchPath(dir.path()));
    EXPECT_TRUE(kesh::Resource<tovel::GL::VertexShader>::addSearchPath(dir.path()));
  }
  test::TempDir dir;
  test::CurrentRegistry registry;
};

}  // namespace

TEST_P(XMLCodecsCatch, logsWhatWasThrownWithItsPlaceAndLeavesNothing) {
  const std::string path = dir.file("in.xml");
  dir.write("in.xml", GetParam().xml);
  test::LogCapture log;
  bool read = true;
  {
    std::optional<ThrowingLog> throwing;
    if (GetParam().logThrows)
      throwing.emplace();
    EXPECT_NO_THROW(read = GetParam().read(kesh::Path(path)));
  }
  EXPECT_FALSE(read);
  // The throw stands on the document's second line.
  ASSERT_FALSE(log.texts().empty());
  EXPECT_EQ(log.texts().back(), std::string(GetParam().message) + " (" + path + ":2)");
  EXPECT_FALSE(GetParam().leftBehind());
}

INSTANTIATE_TEST_SUITE_P(, XMLCodecsCatch, ::testing::ValuesIn(kThrowers),
                         [](const auto& info) { return std::string(info.param.name); });
