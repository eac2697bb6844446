// The music's waveform under the timeline's ruler, in real pixels: a tall
// strip where the music is loud and a flat line where it is silent,
// following the zoom and the show's music entry, at the cost of a draw call
// or two.
#include "EditorFixture.h"

#include <tovel/GL/StateCache.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Slider.h>
#include <tovel/editor/WaveformStrip.h>
#include <tovel/sound/MusicAnalysis.h>
#include <tovel/sound/WaveformPeaks.h>

#include <kesh/Resource.h>

#include "BeatMusic.h"
#include "TempDir.h"

#include <cmath>

using namespace tovel::editor;
using test::editor::EditorFixture;

namespace {

// Eight seconds of mono: a 220 Hz tone at 0.9 of full scale over the
// seconds [loudFrom, loudFrom + 4), silence elsewhere.
std::string writeHalves(const test::TempDir& dir, const std::string& name, double loudFrom) {
  std::vector<float> samples(8 * 44100);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 44100;
    if (t >= loudFrom && t < loudFrom + 4)
      samples[i] = float(0.9 * std::sin(2 * M_PI * 220 * t));
  }
  std::string path = dir.file(name), error;
  EXPECT_TRUE(music::writeSound(path, music::SoundFormat::WAV, 44100, 1, samples, error)) << error;
  return path;
}

class WaveformStripGL : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    const std::string music = writeHalves(dir, "a.wav", 0.0);
    dir.write("waves.show", R"(<show title="Waves" music=")" + music + R"(">
  <effect name="all" type="Null effect" start="0" duration="8"/>
</show>)");
    kesh::Resource<tovel::show::Show>::addSearchPath(kesh::Path(dir.path()));
    ASSERT_TRUE(createEditor("waves"));
    showInterface();
    strip = find<WaveformStrip>(timeline());
    ASSERT_TRUE(strip);
  }

  // Frames until the strip shows finished peaks of the show's music.
  void waitForPeaks() {
    ASSERT_TRUE(frameUntil([&] { return strip->getPeaks() && strip->getPeaks()->isFinished(); }));
    ASSERT_FALSE(strip->getPeaks()->hasFailed()) << strip->getPeaks()->getError();
    frame();
  }

  // The window x of a show time (the top level starts at 0).
  float xOf(double time) {
    return strip->getGlobalArea().position.x + timeline().getScale() * float(time - timeline().getViewStart());
  }

  // Pixels of the wave's colour in the strip's column at window x, in the
  // frame drawn last.
  int waveHeight(float x) { return colourHeight(x, WaveformStrip::getWaveColor()); }
  int colourHeight(float x, const kesh::ColorRGB& wave) {
    const std::vector<unsigned long> pixels = test::gl::windowPixels(
        tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
    EXPECT_FALSE(pixels.empty());
    if (pixels.empty())
      return -1;
    const kesh::Rectangle& area = strip->getGlobalArea();
    int count = 0;
    for (int y = int(area.position.y); y < int(area.position.y + area.size.y); y++) {
      const unsigned long p = pixels[size_t(int(test::editor::kHeight) - 1 - y) * test::editor::kWidth + size_t(x)];
      const float r = float(p >> 16 & 255) / 255.f, g = float(p >> 8 & 255) / 255.f, b = float(p & 255) / 255.f;
      if (std::fabs(r - wave.r) < 0.02f && std::fabs(g - wave.g) < 0.02f && std::fabs(b - wave.b) < 0.02f)
        ++count;
    }
    return count;
  }

  test::TempDir dir;
  WaveformStrip* strip = nullptr;
};

TEST_F(WaveformStripGL, tallOverTheLoudHalfFlatOverTheSilentOneFollowingTheZoom) {
  const kesh::Rectangle& area = strip->getGlobalArea();
  const kesh::Rectangle& ruler = timeline().getRuler()->getGlobalArea();
  EXPECT_LT(area.position.y + area.size.y, ruler.position.y + 1) << "under the ruler";
  waitForPeaks();
  const int tall = int(0.8f * strip->getWaveHeight());
  for (double t : {0.5, 2.0, 3.7})
    EXPECT_GE(waveHeight(xOf(t)), tall) << t << " s";
  for (double t : {4.3, 6.0, 7.5}) {
    EXPECT_GE(waveHeight(xOf(t)), 1) << t << " s";
    EXPECT_LE(waveHeight(xOf(t)), 2) << t << " s";
  }
  EXPECT_EQ(waveHeight(xOf(8.5)), 0) << "past the music's end";
  screenshot("editor-waveform");

  // Ten times closer: the column that showed 5 s shows 0.5 s, and the
  // edge between the halves moves out with the zoom.
  const float column = xOf(5.0);
  auto* zoom = find<tovel::UI::Slider>(*editor().getBook());
  ASSERT_TRUE(zoom);
  const kesh::Rectangle& z = zoom->getGlobalArea();
  clickAt(z.position.x + z.size.x - 2, z.position.y + z.size.y / 2);
  ASSERT_EQ(zoom->getValue(), 10.f);
  frame();
  EXPECT_GE(waveHeight(column), tall);
  EXPECT_GE(waveHeight(xOf(3.95)), tall);
  EXPECT_LE(waveHeight(xOf(4.05)), 2);
  EXPECT_LT(xOf(4.05), area.position.x + area.size.x);
  screenshot("editor-waveform-zoomed");
}

// The strip follows the music entry; the old peaks stay until the new
// ones are ready.
TEST_F(WaveformStripGL, followsTheMusicEntry) {
  waitForPeaks();
  const tovel::sound::WaveformPeaks* before = strip->getPeaks();
  writeHalves(dir, "b.wav", 4.0);
  openPage("Show Editor");
  tovel::UI::Entry& entry = *editor().getMusicEntry();
  clickOn(entry);
  type(XK_End);
  for (int i = 0; i < 5; i++)
    type(XK_BackSpace);
  typeText("b.wav");
  type(XK_Return);
  ASSERT_EQ(editor().getShow().getMusicPath().asString(), dir.file("b.wav"));
  openPage("Timeline Editor");
  ASSERT_TRUE(frameUntil([&] { return strip->getPeaks() != before; }));
  waitForPeaks();
  EXPECT_LE(waveHeight(xOf(2.0)), 2);
  EXPECT_GE(waveHeight(xOf(6.0)), int(0.8f * strip->getWaveHeight()));
}

// Under the wave, the band levels: the 220 Hz tone lights the low lane
// over the loud half, much brighter than the high lane; the silent half
// leaves every lane the well's colour.
TEST_F(WaveformStripGL, theBandLevelsLieUnderTheWave) {
  waitForPeaks();
  ASSERT_TRUE(frameUntil([&] {
    const tovel::sound::MusicAnalysis* analysis = editor().getShow().getMusicAnalysis();
    return analysis && analysis->isFinished();
  }));
  frame();
  const std::vector<unsigned long> pixels = test::gl::windowPixels(
      tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
  ASSERT_FALSE(pixels.empty());
  const float lane = strip->getBandsHeight() / 3, bottom = std::floor(strip->getGlobalArea().position.y) + 1;
  // How far the middle of a band's lane at window x has gone from the
  // well's colour towards the band's, 0 to 1.
  const kesh::ColorRGB well = tovel::UI::Renderer::get()->getWellColor();
  auto lit = [&](double time, WaveformStrip::Band band) {
    const int y = int(bottom + lane * (float(band) + 0.5f));
    const unsigned long p = pixels[size_t(int(test::editor::kHeight) - 1 - y) * test::editor::kWidth + size_t(xOf(time))];
    const kesh::ColorRGB c = WaveformStrip::getBandColor(band);
    const float got[3] = {float(p >> 16 & 255) / 255.f, float(p >> 8 & 255) / 255.f, float(p & 255) / 255.f};
    const float from[3] = {well.r, well.g, well.b}, to[3] = {c.r, c.g, c.b};
    float best = 0.f, most = 0.f;
    for (int i = 0; i < 3; ++i)
      if (std::fabs(to[i] - from[i]) > most) {
        most = std::fabs(to[i] - from[i]);
        best = (got[i] - from[i]) / (to[i] - from[i]);
      }
    return best;
  };
  for (double t : {0.5, 2.0, 3.7}) {
    EXPECT_GT(lit(t, WaveformStrip::LOW), 0.8f) << t << " s";
    EXPECT_LT(lit(t, WaveformStrip::HIGH), 0.3f) << t << " s";
  }
  // A second after the tone, past its release.
  for (double t : {5.0, 6.0, 7.5})
    for (auto band : {WaveformStrip::LOW, WaveformStrip::MID, WaveformStrip::HIGH})
      EXPECT_NEAR(lit(t, band), 0.f, 0.02f) << t << " s, band " << band;
  screenshot("editor-waveform-bands");
}

// A frame with the waveform drawn costs no more than a few draw calls over
// one with the strip empty, although it draws a quad per column.
TEST_F(WaveformStripGL, drawsInAFewDrawCalls) {
  waitForPeaks();
  frame();
  tovel::GL::StateCache::resetCallCounts();
  frame();
  const auto withWave = tovel::GL::StateCache::getCallCount(tovel::GL::GLCallKind::DRAW);
  editor().getShow().setMusicPath("");
  frame();
  ASSERT_FALSE(strip->getPeaks());
  tovel::GL::StateCache::resetCallCounts();
  frame();
  const auto without = tovel::GL::StateCache::getCallCount(tovel::GL::GLCallKind::DRAW);
  std::printf("draw calls per frame: %llu with the waveform, %llu without\n", (unsigned long long)withWave,
              (unsigned long long)without);
  EXPECT_LE(withWave, without + 4);
}

}  // namespace
