// Engine start-up and shut-down: which codec families exist afterwards and
// with which search paths. Needs a display for the window layer.
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/Tovel.h>
#include <tovel/show/Show.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Kesh.h>
#include <kesh/Mesh.h>
#include <kesh/Resource.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

template <typename T>
std::vector<std::string> searchPaths() {
  std::vector<std::string> result;
  for (const kesh::Path& p : kesh::Resource<T>::getSearchPaths())
    result.push_back(p.asString());
  return result;
}

template <typename T>
std::size_t codecCount() {
  std::vector<kesh::ResourceCodec<T>*> codecs;
  kesh::ResourceCodec<T>::collect(codecs);
  return codecs.size();
}

const std::vector<std::string> kDot{"."};

}  // namespace

TEST(Engine, startsEveryCodecFamilyWithDotAndStopsCleanly) {
  ASSERT_TRUE(tovel::initialize());
  EXPECT_EQ(searchPaths<kesh::Image>(), kDot);
  EXPECT_EQ(searchPaths<kesh::Font>(), kDot);
  EXPECT_EQ(searchPaths<kesh::Mesh>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::VertexShader>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::FragmentShader>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::ShaderProgram>(), kDot);
  EXPECT_EQ(searchPaths<tovel::render::Style>(), kDot);
  EXPECT_EQ(searchPaths<tovel::show::Show>(), kDot);
  EXPECT_TRUE(searchPaths<tovel::render::Terrain>().empty());
  EXPECT_EQ(codecCount<tovel::render::Terrain>(), 1u);
  EXPECT_EQ(codecCount<kesh::Image>(), 1u);
  EXPECT_EQ(codecCount<tovel::show::Show>(), 1u);

  {
    test::LogCapture log;
    EXPECT_TRUE(kesh::initialize());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Duplicate initialization of Kesh ignored"}));
  }
  EXPECT_EQ(codecCount<kesh::Image>(), 1u);

  tovel::shutdown();
  EXPECT_EQ(codecCount<kesh::Image>(), 0u);
  EXPECT_EQ(codecCount<tovel::show::Show>(), 0u);
  kesh::shutdown();  // a second run finds nothing to do
}
