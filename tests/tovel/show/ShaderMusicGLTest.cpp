// A Shader effect listening to the show's music: the "music" input holds
// the analysis's spectrum and wave rows as bytes, `iSampleRate` is the
// music's own rate, and the analysis uniforms are fed, never keyed.
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/sound/MusicAnalysis.h>

#include "CurrentRegistry.h"
#include "TempDir.h"
#include "WaveFile.h"
#include "WindowFixture.h"

#include <kesh/Ptr.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using tovel::show::Effect;
using tovel::show::Show;

namespace {

// Both shaders rely on this width: kReader divides by 512 to land each column on the centre of one
// texel, and kValues splits the canvas at 256. Change it only together with them.
constexpr int kWidth = 512, kHeight = 4;
// At this rate the 1 kHz tone falls exactly on a bin of a 1024-point spectrum: 1000 * 1024 / 32000
// = 32.
constexpr int kRate = 32000;

// Red: the spectrum texel of the pixel's column; green: the wave's; blue:
// the rate over 64000, so 0.5 at 32000 Hz.
const char* const kReader =
    "uniform sampler2D iChannel0;\n"
    "uniform float iSampleRate;\n"
    "void main() {\n"
    "  float x = (floor(gl_FragCoord.x) + 0.5) / 512.0;\n"
    "  gl_FragColor = vec4(texture2D(iChannel0, vec2(x, 0.25)).x, texture2D(iChannel0, vec2(x, 0.75)).x,\n"
    "                      iSampleRate / 64000.0, 1.0);\n"
    "}\n";
// The analysis values: bass, mid, treble in the left half, level and the
// beat envelope in the right.
const char* const kValues =
    "uniform float bass;\n"
    "uniform float mid;\n"
    "uniform float treble;\n"
    "uniform float level;\n"
    "uniform float beatEnvelope;\n"
    "void main() {\n"
    "  gl_FragColor = gl_FragCoord.x < 256.0 ? vec4(bass, mid, treble, 1.0) : vec4(level, beatEnvelope, 0.0, 1.0);\n"
    "}\n";

class ShaderMusicGL : public test::gl::WindowFixture {
protected:
  ShaderMusicGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) {}

  // The window comes first, and the codec and search path stand before a test names "reader" or
  // "values", since the programs are looked up by name in dir.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<tovel::GL::FragmentShaderCodec>();
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    dir.write("reader.frag", kReader);
    dir.write("values.frag", kValues);
    // A 1 kHz tone at a third of full scale, beating at 120 bpm from
    // 0.5 s: a burst of 60 Hz on each beat.
    std::vector<float> samples(3 * kRate);
    // sinceBeat is the time since the last half second: t = 1.3 gives fmod(2.3, 0.5) = 0.3, where
    // the burst has decayed to exp(-6) of its strength. Tone and burst together peak at 0.9 at
    // most, so the samples stay below full scale.
    for (size_t i = 0; i < samples.size(); ++i) {
      const double t = double(i) / kRate, sinceBeat = std::fmod(t + 1.0, 0.5);
      samples[i] = float(0.3 * std::sin(2 * M_PI * 1000 * t) +
                         (t >= 0.5 ? 0.6 * std::sin(2 * M_PI * 60 * t) * std::exp(-sinceBeat / 0.05) : 0.0));
    }
    dir.write("tone.wav", test::waveFile(samples, kRate));
    show = Show::create("");
    ASSERT_TRUE(show);
    show->setMusicPath(kesh::Path(dir.file("tone.wav")));
  }
  void TearDown() override {
    show.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  // The root takes over the released effect. It starts at 0 and its ten seconds cover the times
  // the tests draw, the latest being 1.3 s.
  Effect& addShader(const std::string& program) {
    Effect* effect = tovel::show::EffectType::find("Shader")->createEffect("").release();
    effect->setDuration(10);
    show->getRoot().addChild(effect);
    effect->findProperty("Program")->createKey(0, program);
    return *effect;
  }

  // Advancing comes before drawing, so the rows and values a test asks the show for afterwards
  // belong to the same moment as the pixels.
  void frame(double t) {
    show->advanceTo(t);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas.end();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  test::TempDir dir;
  test::CurrentRegistry registry;
  kesh::Ptr<Show> show;
};

}  // namespace

TEST_F(ShaderMusicGL, theMusicInputHoldsTheSpectrumAndTheWaveAtTheShowsTime) {
  Effect& reader = addShader("reader");
  reader.findProperty("iChannel0")->createKey(0, "music");
  show->waitForAnalysis();
  ASSERT_TRUE(show->getMusicAnalysis());
  ASSERT_FALSE(show->getMusicAnalysis()->hasFailed()) << show->getMusicAnalysis()->getError();
  // Before the first beat, one frame of 1/60 s after it, and 0.3 s after the beat at 1 s.
  for (double t : {0.25, 0.5 + 1.0 / 60, 1.3}) {
    frame(t);
    const tovel::sound::AnalysisRows& rows = show->getAnalysisRows();
    const int bin = int(std::lround(1000.0 * 1024 / kRate));
    EXPECT_GT(rows.spectrum[size_t(bin)], 150) << t;
    // Columns that differ are counted, so a wrong row gives one failure instead of up to 512; the
    // tone's own column is also compared by itself, which prints its two values.
    int differing = 0;
    for (int x = 0; x < kWidth; ++x) {
      const Pixel p = pixelAt(x, 1);
      differing += p[0] != rows.spectrum[size_t(x)] || p[1] != rows.wave[size_t(x)];
      if (x == bin) {
        EXPECT_EQ(p[0], rows.spectrum[size_t(x)]) << t;
      }
    }
    EXPECT_EQ(differing, 0) << t << " s";
    // 32000 / 64000 is 0.5, or 127.5 of 255, which may round either way.
    EXPECT_NEAR(pixelAt(0, 0)[2], 128, 1) << "iSampleRate";
  }
  // The wave row moves with the music.
  frame(0.25);
  // A copy, not a reference as above: the next frame() changes the rows the show holds.
  const tovel::sound::AnalysisRows early = show->getAnalysisRows();
  frame(0.25 + 1.0 / 60);
  EXPECT_FALSE(early == show->getAnalysisRows());
}

TEST_F(ShaderMusicGL, theAnalysisUniformsAreFedAndNeverKeyed) {
  Effect& values = addShader("values");
  show->waitForAnalysis();
  for (const char* name : {"bass", "mid", "treble", "level", "beatEnvelope"}) {
    const tovel::show::Property* property = values.findProperty(name);
    // Passes for a uniform with no property at all as well as for one that is there but not
    // listed.
    EXPECT_FALSE(property && values.isPropertyListed(*property)) << name;
  }
  // The envelope fades between beats, so it need only be high in one of the frames; those at 1/60
  // s after 0.5 and 1.0 are the likely ones.
  bool beat = false;
  for (double t : {0.2, 0.5 + 1.0 / 60, 0.6, 1.0 + 1.0 / 60, 1.2}) {
    frame(t);
    const tovel::sound::AnalysisValues& v = show->getAnalysis();
    // Column 10 lies in the shader's left half (below 256), column 300 in its right.
    const Pixel left = pixelAt(10, 1), right = pixelAt(300, 1);
    EXPECT_NEAR(left[0], 255 * v.low, 1) << t;
    EXPECT_NEAR(left[1], 255 * v.mid, 1) << t;
    EXPECT_NEAR(left[2], 255 * v.high, 1) << t;
    EXPECT_NEAR(right[0], 255 * v.level, 1) << t;
    EXPECT_NEAR(right[1], 255 * v.beatEnvelope, 1) << t;
    // The tone sounds from the start, so this holds at 0.2 s too, before any beat.
    EXPECT_GT(v.mid, 0.3f) << t << ": the tone";
    beat = beat || v.beatEnvelope > 0.8f;
  }
  EXPECT_TRUE(beat) << show->getMusicAnalysis()->getOnsets().size() << " onsets, the second at "
                    << show->getMusicAnalysis()->getOnsets().at(1);
}
