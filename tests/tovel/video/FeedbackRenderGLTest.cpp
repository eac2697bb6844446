// Renders of a show whose frames depend on earlier frames (feedback and
// layers read before they are drawn): the same bytes from run to run, and
// the same frame whichever time on the grid the render began.
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/video/ShowRenderer.h>

#include "CurrentRegistry.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/FileStream.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace tovel::show;
using tovel::video::RenderSettings;
using tovel::video::ShowRenderer;

namespace {

constexpr unsigned kWidth = 96, kHeight = 64, kFps = 20;

// A dot circling over trails of what it drew before, fading by a tenth a
// frame: each frame holds all the frames since the effect began.
const char* const kTrails =
    "uniform float time;\n"
    "uniform vec2 resolution;\n"
    "uniform sampler2D iChannel0;\n"
    "void main() {\n"
    "  vec2 uv = gl_FragCoord.xy / resolution;\n"
    "  vec2 dot = vec2(0.5) + 0.3 * vec2(cos(time * 3.0), sin(time * 3.0));\n"
    "  float d = length((uv - dot) * resolution) < 6.0 ? 1.0 : 0.0;\n"
    "  gl_FragColor = max(texture2D(iChannel0, uv) * 0.9, vec4(d, d * 0.5, 1.0 - d, 1.0));\n"
    "}\n";
// A buffer in the mainImage convention that adds to itself.
const char* const kGrow =
    "void mainImage(out vec4 color, in vec2 position) {\n"
    "  vec4 before = texture(iChannel0, position / iResolution.xy);\n"
    "  color = vec4(fract(before.r + 0.037), before.g, position.x / iResolution.x, 1.0);\n"
    "}\n";

class FeedbackRenderGL : public test::gl::WindowFixture {
protected:
  FeedbackRenderGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<ShowCodec>();
    registry.make<kesh::ImageCodecPNG>();
    registry.make<tovel::GL::FragmentShaderCodec>();
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    types.addBuiltIn();
    dir.write("trails.frag", kTrails);
    dir.write("grow.frag", kGrow);
    dir.write("feedback.show", R"(<show title="Feedback">
 <effect name="Back" type="Clear screen" start="0" duration="3">
  <property name="Color"><key moment="0" value="0.1 0.2 0.3"/></property>
 </effect>
 <effect name="Buffer A" type="Layer" start="0.5" duration="2.5">
  <property name="Blend"><key moment="0" value="none"/></property>
  <property name="Size"><key moment="0" value="0.5"/></property>
  <effect name="grow" type="Shader" start="0" duration="2.5">
   <property name="Program"><key moment="0" value="grow"/></property>
   <property name="iChannel0"><key moment="0" value="Buffer A"/></property>
  </effect>
 </effect>
 <effect name="trails" type="Shader" start="0.3" duration="2.7">
  <property name="Program"><key moment="0" value="trails"/></property>
  <property name="iChannel0"><key moment="0" value="previous"/></property>
  <property name="Blend"><key moment="0" value="normal"/></property>
  <property name="Opacity"><key moment="0" value="0.75"/></property>
 </effect>
 <effect name="show A" type="Layer" start="0.5" duration="2.5">
  <property name="Blend"><key moment="0" value="add"/></property>
  <effect name="copy" type="Shader" start="0" duration="2.5">
   <property name="Program"><key moment="0" value="grow"/></property>
   <property name="iChannel0"><key moment="0" value="Buffer A"/></property>
  </effect>
 </effect>
</show>
)");
  }

  // The PNG files of a render of [from, to) into the folder `name`.
  std::vector<std::string> render(const std::string& name, double from, double to, std::size_t* preRolled = nullptr) {
    kesh::Ptr<Show> show = Show::read(kesh::Path(dir.file("feedback.show")));
    EXPECT_TRUE(show);
    if (!show)
      return {};
    Player player(std::move(show));
    RenderSettings s;
    s.output = dir.file(name);
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    s.from = from;
    s.to = to;
    std::string error;
    kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, s, error);
    EXPECT_TRUE(renderer) << error;
    if (!renderer)
      return {};
    while (renderer->renderFrame()) {
    }
    EXPECT_TRUE(renderer->getError().empty()) << renderer->getError();
    EXPECT_TRUE(renderer->finish());
    if (preRolled)
      *preRolled = renderer->getPreRolledFrames();
    std::vector<std::string> frames;
    for (std::size_t k = 0; k < renderer->getFramesDone(); k++) {
      char file[64];
      std::snprintf(file, sizeof(file), "/frame_%06zu.png", k);
      std::ifstream in(dir.file(name) + file, std::ios::binary);
      frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      EXPECT_FALSE(frames.back().empty()) << file;
    }
    return frames;
  }

  // First: whatever holds effects goes before their types.
  EffectTypes types;
  test::TempDir dir;
  test::CurrentRegistry registry;
};

}  // namespace

TEST_F(FeedbackRenderGL, twoRendersAreByteIdentical) {
  const std::vector<std::string> first = render("first", 0.0, 1.5);
  const std::vector<std::string> second = render("second", 0.0, 1.5);
  ASSERT_EQ(first.size(), 30u);
  ASSERT_EQ(second.size(), 30u);
  for (std::size_t k = 0; k < first.size(); k++)
    EXPECT_TRUE(first[k] == second[k]) << "frame " << k;
  // The feedback moves: frames differ from each other.
  EXPECT_FALSE(first[20] == first[21]);
}

TEST_F(FeedbackRenderGL, aRenderBegunLaterShowsTheSameFramesAsOneFromTheStart) {
  std::size_t preRolled = 0;
  const std::vector<std::string> whole = render("whole", 0.0, 2.0, &preRolled);
  EXPECT_EQ(preRolled, 0u);
  // From 1.2 s: the frames from the trails' start, 0.3 s, are drawn first.
  const std::vector<std::string> later = render("later", 1.2, 2.0, &preRolled);
  EXPECT_EQ(preRolled, 18u);
  ASSERT_EQ(whole.size(), 40u);
  ASSERT_EQ(later.size(), 16u);
  for (std::size_t k = 0; k < later.size(); k++)
    EXPECT_TRUE(later[k] == whole[k + 24]) << "frame " << k;
  // Before any effect that reads its earlier frames began, nothing is
  // drawn first.
  render("early", 0.1, 0.4, &preRolled);
  EXPECT_EQ(preRolled, 0u);
}

// The parts of a split render, each drawn on its own as if on another
// machine, draw back to the feedback's start on the whole range's grid:
// every part's frame is the single render's frame of that number.
TEST_F(FeedbackRenderGL, partsOfARangeShowTheFramesOfTheSingleRender) {
  const double from = 0.35, to = 2.6;  // 45 frames at 20 fps, off the seconds
  const std::vector<std::string> whole = render("whole", from, to);
  ASSERT_EQ(whole.size(), 45u);
  std::size_t next = 0;
  for (unsigned part = 1; part <= 3; part++) {
    SCOPED_TRACE("part " + std::to_string(part));
    kesh::Ptr<Show> show = Show::read(kesh::Path(dir.file("feedback.show")));
    ASSERT_TRUE(show);
    Player player(std::move(show));
    RenderSettings s;
    s.output = dir.file("part" + std::to_string(part));
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    s.from = from;
    s.to = to;
    s.part = part;
    s.parts = 3;
    std::string error;
    kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, s, error);
    ASSERT_TRUE(renderer) << error;
    EXPECT_EQ(renderer->getFirstFrame(), next);
    EXPECT_EQ(renderer->getFrameCount(), 15u);
    while (renderer->renderFrame()) {
    }
    ASSERT_TRUE(renderer->finish()) << renderer->getError();
    if (part > 1) {
      EXPECT_GT(renderer->getPreRolledFrames(), 0u);
    }
    for (std::size_t k = next; k < next + renderer->getFramesDone(); k++) {
      char file[64];
      std::snprintf(file, sizeof(file), "/frame_%06zu.png", k);
      std::ifstream in(s.output + file, std::ios::binary);
      const std::string frame{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_TRUE(frame == whole[k]) << "frame " << k;
    }
    next += renderer->getFramesDone();
  }
  EXPECT_EQ(next, whole.size());
}
