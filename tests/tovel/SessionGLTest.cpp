#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/Texture.h>
#include <tovel/Session.h>
#include <tovel/UI/Renderer.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "LogCapture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using tovel::Session;

constexpr unsigned kWidth = 64, kHeight = 48;

tovel::GL::ContextSettings windowSettings() {
  tovel::GL::ContextSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.colorBits = 24;
  return settings;
}

std::array<int, 3> pixelAt(int x, int y) {
  unsigned char p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

// Says, as the context lets go of it, which parts of the session were
// still current.
class Witness : public tovel::GL::LightingSource {
public:
  explicit Witness(std::vector<std::string>& seen) : seen(seen) {}
  ~Witness() override {
    seen.push_back(std::string("context goes; renderer ") + (tovel::GL::Renderer::get() ? "there" : "gone") +
                   "; widget renderer " + (tovel::UI::Renderer::get() ? "there" : "gone") + "; window " +
                   (tovel::GL::Ovik::isWindowOpened() ? "open" : "closed"));
  }
  std::string getLightingSignature() override { return std::string(); }
  std::string getLightingCode(const std::string&) override { return std::string(); }

private:
  std::vector<std::string>& seen;
};

class SessionGL : public ::testing::Test {
protected:
  void SetUp() override {
    engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath("data"));
    ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
  }
  void TearDown() override { engine.reset(); }

  kesh::Ptr<tovel::Engine> engine;
};

// Two windows one after the other in one process: each session makes its
// parts current, draws through them and takes them down in reverse order,
// and the second starts as clean as the first.
TEST_F(SessionGL, twoSessionsInARowEachDrawAndEndInReverseOrder) {
  const kesh::ColorRGBA colors[] = {kesh::ColorRGBA(1, 0, 0, 1), kesh::ColorRGBA(0, 0, 1, 1)};
  const std::array<int, 3> expected[] = {{255, 0, 0}, {0, 0, 255}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    test::LogCapture log;
    EXPECT_EQ(tovel::GL::Context::get(), nullptr);
    EXPECT_EQ(tovel::GL::Renderer::get(), nullptr);
    EXPECT_EQ(tovel::UI::Renderer::get(), nullptr);
    EXPECT_EQ(tovel::GL::Texture::find("default"), nullptr);

    Session* session = engine->openWindow(windowSettings());
    ASSERT_TRUE(session);
    EXPECT_EQ(tovel::GL::Context::get(), &session->getContext());
    ASSERT_NE(session->getRenderer(), nullptr);
    EXPECT_EQ(tovel::GL::Renderer::get(), session->getRenderer());
    ASSERT_NE(session->getWidgetRenderer(), nullptr);
    EXPECT_EQ(tovel::UI::Renderer::get(), session->getWidgetRenderer());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A rectangle in the round's colour over black, through the
    // immediate renderer, and a well through the widget renderer.
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
    tovel::GL::Renderer& renderer = *session->getRenderer();
    renderer.begin(kesh::Vector2(float(kWidth), float(kHeight)));
    renderer.setColor(colors[round]);
    renderer.fillRectangle(kesh::Rectangle(0, 0, 32, 48));
    session->getWidgetRenderer()->drawWell(kesh::Rectangle(40, 10, 20, 20), tovel::UI::STATE_NORMAL);
    renderer.end();
    canvas.end();
    EXPECT_EQ(pixelAt(10, 24), expected[round]);
    EXPECT_EQ(pixelAt(36, 24), (std::array<int, 3>{0, 0, 0}));
    // The well's inside: its colour, 0.84 grey, give or take the rounding.
    for (int channel : pixelAt(50, 20))
      EXPECT_NEAR(channel, 214, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    std::vector<std::string> seen;
    session->getContext().setLightingSource(kesh::Ptr<tovel::GL::LightingSource>(new Witness(seen)));
    engine->closeWindow();
    EXPECT_EQ(engine->getSession(), nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"context goes; renderer gone; widget renderer gone; window open"});
    EXPECT_EQ(tovel::GL::Context::get(), nullptr);
    EXPECT_FALSE(tovel::GL::Ovik::isWindowOpened());
    EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
  }
}

// A part that cannot be made takes the ones made before it down again:
// without the font the widget renderer needs, no window is left open.
TEST_F(SessionGL, aFailedPartTakesTheEarlierOnesDown) {
  engine.reset();
  engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  test::LogCapture log;
  EXPECT_EQ(engine->openWindow(windowSettings()), nullptr);
  EXPECT_TRUE(log.contains("Failed to load default font")) << testing::PrintToString(log.texts());
  EXPECT_EQ(engine->getSession(), nullptr);
  EXPECT_EQ(tovel::GL::Context::get(), nullptr);
  EXPECT_EQ(tovel::GL::Renderer::get(), nullptr);
  EXPECT_EQ(tovel::UI::Renderer::get(), nullptr);
  EXPECT_FALSE(tovel::GL::Ovik::isWindowOpened());

  // Fewer parts need no font.
  Session* session = engine->openWindow(windowSettings(), Session::RENDERER);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->getWidgetRenderer(), nullptr);
  EXPECT_NE(tovel::GL::Renderer::get(), nullptr);
}

}  // namespace
