// Rendering a show through its player: a video whose frames and streams
// ffprobe and ffmpeg read back, a folder of PNG frames equal to what the
// player draws on screen, sound at the right offset, and the outputs it
// refuses.
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/sound/SoundDecoder.h>
#include <tovel/video/ShowRenderer.h>
#include <tovel/video/WaveWriter.h>

#include "Command.h"
#include "CurrentRegistry.h"
#include "TempDir.h"
#include "TestModule.h"
#include "WindowFixture.h"

#include <kesh/FileStream.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

using tovel::sound::SoundDecoder;

using namespace tovel::show;
using tovel::video::RenderSettings;
using tovel::video::ShowRenderer;

namespace {

constexpr unsigned kWidth = 160, kHeight = 120, kFps = 25;
constexpr int kToneRate = 48000;

// The test show's colour encodes its time: red t/2, green 1 - t/2, blue
// 0.25 + t/4 over its first 2 seconds; red moves 5 steps a frame at 25 fps,
// so a frame shown at a neighbour's time stands out.
std::array<double, 3> colourAt(double t) {
  return {t / 2.0, 1.0 - t / 2.0, 0.25 + t / 4.0};
}

// A rising tone, 200 Hz to 2 kHz over 3 seconds: it matches itself at one
// offset only.
std::vector<std::int16_t> chirp() {
  std::vector<std::int16_t> samples(3 * kToneRate);
  for (std::size_t i = 0; i < samples.size(); i++) {
    double t = double(i) / kToneRate;
    double phase = 2.0 * M_PI * (200.0 * t + 300.0 * t * t);
    samples[i] = std::int16_t(std::lround(12000.0 * std::sin(phase)));
  }
  return samples;
}

class ShowRendererGL : public test::gl::WindowFixture {
protected:
  ShowRendererGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<ShowCodec>();
    registry.make<kesh::ImageCodecPNG>();
    ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
    types.addBuiltIn();
    std::string error;
    kesh::Ptr<tovel::video::WaveWriter> wave =
        tovel::video::WaveWriter::open(dir.file("tone.wav"), kToneRate, 1, error);
    ASSERT_TRUE(wave) << error;
    ASSERT_TRUE(wave->write(tone.data(), tone.size()));
    ASSERT_TRUE(wave->finish());
  }

  void TearDown() override {
    WindowFixture::TearDown();
  }

  // The time-colour show with the tone as its music; `extra` goes inside
  // the clear effect.
  kesh::Ptr<Show> readShow(const std::string& extra = "") {
    std::string path = dir.write("test.show", R"(<show title="Test" music=")" + dir.file("tone.wav") + R"(">
 <effect name="Time" type="Clear screen" start="0" duration="4">
  <property name="Color"><key moment="0" value="0 1 0.25"/><key moment="2" value="1 0 0.75"/></property>
)" + extra + R"( </effect>
</show>
)");
    return Show::read(kesh::Path(path));
  }

  RenderSettings settings(const std::string& output, double from, double to) const {
    RenderSettings s;
    s.output = dir.file(output);
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    s.from = from;
    s.to = to;
    return s;
  }

  // Renders every frame; the frames done.
  static std::size_t renderAll(ShowRenderer& renderer) {
    while (renderer.renderFrame()) {
    }
    EXPECT_TRUE(renderer.getError().empty()) << renderer.getError();
    EXPECT_TRUE(renderer.finish()) << renderer.getError();
    return renderer.getFramesDone();
  }

  // First: whatever holds effects goes before their types.
  tovel::show::EffectTypes types;
  test::TempDir dir;
  test::CurrentRegistry registry;
  std::vector<std::int16_t> tone = chirp();
};

// 2 s at 25 fps: 50 frames, 2 s long, an H.264 stream and an AAC one;
// each frame decoded back is the show's colour at k/25.
TEST_F(ShowRendererGL, videoHoldsEachFrameAtItsExactTimeWithPictureAndSoundStreams) {
  Player player(readShow());
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings("out.mp4", 0.0, 2.0), error);
  ASSERT_TRUE(renderer) << error;
  EXPECT_EQ(renderer->getFrameCount(), 50u);
  EXPECT_EQ(renderAll(*renderer), 50u);

  const std::string file = test::shellQuote(dir.file("out.mp4"));
  std::string probe = test::runCommand("ffprobe -v error -count_frames -show_entries "
                                       "stream=codec_name,pix_fmt,nb_read_frames:format=duration -of "
                                       "default=nw=1 " + file);
  EXPECT_NE(probe.find("codec_name=h264\npix_fmt=yuv420p\nnb_read_frames=50"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  std::size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_NEAR(std::stod(probe.substr(at + 9)), 2.0, 0.03) << probe;

  // Decoded as BT.709 limited range, as the stream is tagged.
  int status = -1;
  std::string rgb = test::runCommand("ffmpeg -v error -i " + file +
                                         " -map 0:v -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc"
                                         " -f rawvideo -pix_fmt rgb24 -",
                                     &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(rgb.size(), std::size_t(50) * kWidth * kHeight * 3);
  for (unsigned k = 0; k < 50; k++) {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(rgb.data()) + ((std::size_t(k) * kHeight + kHeight / 2) * kWidth + kWidth / 2) * 3;
    std::array<double, 3> expected = colourAt(double(k) / kFps);
    for (int c = 0; c < 3; c++)
      EXPECT_NEAR(p[c], expected[c] * 255.0, 4.0) << "frame " << k << " channel " << c;
    // And of all the frames' colours, it is nearest its own.
    unsigned nearest = 0;
    double nearestDistance = 1e9;
    for (unsigned j = 0; j < 50; j++) {
      std::array<double, 3> e = colourAt(double(j) / kFps);
      double d = 0.0;
      for (int c = 0; c < 3; c++)
        d += (p[c] - e[c] * 255.0) * (p[c] - e[c] * 255.0);
      if (d < nearestDistance) {
        nearestDistance = d;
        nearest = j;
      }
    }
    EXPECT_EQ(nearest, k);
  }
}

// The same render into a folder: every PNG equals, pixel for pixel, what
// the player itself draws on the screen at that frame's time, and
// music.wav holds exactly the music over the range.
TEST_F(ShowRendererGL, folderFramesEqualThePlayersOwnFramesAndTheMusic) {
  // An image over the clear colour, fading in: textures, blending and
  // interpolation all take part.
  Player player(readShow(R"(  <effect name="Picture" type="Image" start="0.2" duration="3">
   <property name="Image"><key moment="0" value="gradient"/></property>
   <property name="Alpha"><key moment="0" value="0"/><key moment="2" value="1"/></property>
  </effect>
)"));
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings("frames", 0.5, 2.5), error);
  ASSERT_TRUE(renderer) << error;
  ASSERT_EQ(renderAll(*renderer), 50u);

  kesh::ImageCodecPNG png;
  std::vector<unsigned char> screen(std::size_t(kWidth) * kHeight * 3);
  std::vector<std::uint8_t> own;
  kesh::Ptr<tovel::GL::FramebufferCanvas> offscreen = tovel::GL::FramebufferCanvas::create(kWidth, kHeight);
  ASSERT_TRUE(offscreen);
  for (unsigned k = 0; k < 50; k++) {
    char name[32];
    std::snprintf(name, sizeof(name), "frames/frame_%06u.png", k);
    kesh::Ptr<kesh::FileStream> file(kesh::FileStream::open(kesh::Path(dir.file(name)), kesh::Stream::Read));
    ASSERT_TRUE(file) << name;
    kesh::Ptr<kesh::Image> image(png.read(*file, ""));
    ASSERT_TRUE(image) << name;
    ASSERT_EQ(image->getFormat(), kesh::RGB888);
    ASSERT_EQ(image->getWidth(), kWidth);
    ASSERT_EQ(image->getHeight(), kHeight);

    // The player's own frame at that time, drawn as playback draws it:
    // into an offscreen target of the same size, byte for byte, and on
    // the screen, where llvmpipe's rasteriser works on a buffer stored
    // the other way up and may round a texel boundary the other way.
    player.setTime(0.5 + double(k) / kFps);
    player.advance();
    offscreen->begin();
    player.render();
    offscreen->end();
    offscreen->readPixels(own);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    player.render();
    canvas.end();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, screen.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::size_t differing = 0, offByMore = 0, offOnScreen = 0;
    for (unsigned y = 0; y < kHeight; y++) {
      for (unsigned x = 0; x < kWidth; x++) {
        const unsigned char* a = image->getPixels() + (std::size_t(y) * kWidth + x) * 3;
        const unsigned char* b = own.data() + (std::size_t(y) * kWidth + x) * 4;
        const unsigned char* c = screen.data() + (std::size_t(kHeight - 1 - y) * kWidth + x) * 3;
        for (int i = 0; i < 3; i++) {
          differing += a[i] != b[i];
          offOnScreen += a[i] != c[i];
          offByMore += std::abs(int(a[i]) - int(c[i])) > 1;
        }
      }
    }
    EXPECT_EQ(differing, 0u) << "frame " << k << " differs from the player's own";
    EXPECT_EQ(offByMore, 0u) << "frame " << k << " differs from the screen by more than 1";
    EXPECT_LT(offOnScreen, std::size_t(kWidth) * kHeight * 3 / 100) << "frame " << k;
  }

  std::string why;
  kesh::Ptr<SoundDecoder> music = SoundDecoder::open(dir.file("frames/music.wav"), 0, 0, 44100, why);
  ASSERT_TRUE(music) << why;
  EXPECT_EQ(music->getSampleRate(), kToneRate);
  // Mono music is written on both sides, as playback plays it.
  ASSERT_EQ(music->getChannelCount(), 2);
  std::vector<std::int16_t> written(2 * 3 * kToneRate);
  written.resize(2 * music->read(written.data(), 3 * kToneRate));
  ASSERT_EQ(written.size(), std::size_t(2 * 2 * kToneRate));
  std::vector<std::int16_t> expected;
  for (std::size_t i = kToneRate / 2; i < std::size_t(kToneRate / 2 + 2 * kToneRate); i++)
    expected.insert(expected.end(), {tone[i], tone[i]});
  EXPECT_EQ(written, expected);
}

// A tracker module as the music: the sound layer renders it, and the
// folder's music.wav holds what it gives over the range (to its rounding),
// a tone and not silence.
TEST_F(ShowRendererGL, trackerModuleMusicIsRenderedByTheSoundLayer) {
  const std::string module = dir.write("song.mod", test::squareWaveModule());
  std::string path = dir.write("mod.show", R"(<show title="Module" music=")" + module + R"(">
 <effect name="e" type="Clear screen" duration="4"><property name="Color"><key moment="0" value="0 0 1"/></property></effect>
</show>
)");
  Player player(Show::read(kesh::Path(path)));
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings("module", 1.0, 2.0), error);
  ASSERT_TRUE(renderer) << error;
  ASSERT_EQ(renderAll(*renderer), 25u);

  std::string why;
  kesh::Ptr<SoundDecoder> written = SoundDecoder::open(dir.file("module/music.wav"), 0, 0, 44100, why);
  ASSERT_TRUE(written) << why;
  kesh::Ptr<SoundDecoder> source = SoundDecoder::open(module, 0, 0, 44100, why);
  ASSERT_TRUE(source) << why;
  ASSERT_EQ(written->getSampleRate(), 44100);
  ASSERT_EQ(written->getChannelCount(), 2);
  ASSERT_TRUE(source->seek(44100));
  std::vector<std::int16_t> got(2 * 44100 * 2), expected(2 * 44100);
  got.resize(written->read(got.data(), 2 * 44100) * 2);
  expected.resize(source->read(expected.data(), 44100) * 2);
  ASSERT_EQ(got.size(), std::size_t(2 * 44100));
  ASSERT_EQ(expected.size(), got.size());
  // libopenmpt's mixer rounds a little differently depending on how much
  // is asked for at once (the render reads a frame's worth at a time).
  int largest = 0;
  for (std::size_t i = 0; i < got.size(); i++)
    largest = std::max(largest, std::abs(int(got[i]) - int(expected[i])));
  EXPECT_LE(largest, 4);
  double sum = 0.0;
  for (std::int16_t v : got)
    sum += double(v) * v;
  EXPECT_GT(std::sqrt(sum / double(got.size())), 500.0) << "the range is silent";
}

// The video's sound is the music from `from` on, in step with the
// pictures: decoded back, the tone matches the source best where the
// picture stream starts. An MP4 says through its edit list to skip the
// encoder's priming samples, so that is offset 0; Matroska keeps them and
// starts the pictures later instead, in whole milliseconds.
struct SoundCase {
  const char* container;
  int tolerance;  // samples at 48 kHz
};
class ShowRendererSound : public ShowRendererGL, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(ShowRendererSound, matchesTheMusicWhereThePicturesStart) {
  const std::string name = std::string("tone.") + GetParam().container;
  Player player(readShow());
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings(name, 0.5, 2.5), error);
  ASSERT_TRUE(renderer) << error;
  ASSERT_EQ(renderAll(*renderer), 50u);
  const std::string file = test::shellQuote(dir.file(name));

  std::string starts = test::runCommand("ffprobe -v error -show_entries stream=start_time -of csv=p=0 " + file);
  double videoStart = 0.0, soundStart = 0.0;
  ASSERT_EQ(std::sscanf(starts.c_str(), "%lf %lf", &videoStart, &soundStart), 2) << starts;
  const int expectedLag = int(std::lround((videoStart - soundStart) * kToneRate));

  int status = -1;
  std::string raw = test::runCommand("ffmpeg -v error -i " + file + " -map 0:a -f s16le -ac 1 -ar 48000 -", &status);
  ASSERT_EQ(status, 0);
  std::vector<std::int16_t> decoded(raw.size() / 2);
  std::memcpy(decoded.data(), raw.data(), decoded.size() * 2);
  ASSERT_GE(decoded.size(), std::size_t(kToneRate * 19 / 10));

  // Normalised cross-correlation over ±25 ms on 100 ms in the middle:
  // decoded[i + lag] against the music at `from` + i.
  const std::ptrdiff_t first = kToneRate / 2, length = kToneRate / 10;
  const std::int16_t* source = tone.data() + kToneRate / 2;
  int bestLag = 0;
  double best = -1.0;
  for (int lag = -1200; lag <= 1200; lag++) {
    double sum = 0.0, a2 = 0.0, b2 = 0.0;
    for (std::ptrdiff_t i = first; i < first + length; i++) {
      double a = decoded[std::size_t(i + lag)], b = source[i];
      sum += a * b;
      a2 += a * a;
      b2 += b * b;
    }
    double c = sum / std::sqrt(a2 * b2 + 1e-9);
    if (c > best) {
      best = c;
      bestLag = lag;
    }
  }
  EXPECT_NEAR(bestLag, expectedLag, GetParam().tolerance) << "correlation " << best;
  EXPECT_GT(best, 0.95);
}

const SoundCase kSoundCases[] = {{"mp4", 1}, {"mkv", 48}};
INSTANTIATE_TEST_SUITE_P(, ShowRendererSound, ::testing::ValuesIn(kSoundCases),
                         [](const auto& info) { return std::string(info.param.container); });

struct BadOutput {
  const char* name;
  const char* output;  // below the test's folder
  unsigned width;
  double from, to;
  const char* message;
};
const BadOutput kBadOutputs[] = {
    {"videoInAMissingFolder", "missing/out.mp4", 160, 0, 1, "cannot write '"},
    {"folderThatIsAFile", "test.show", 160, 0, 1, "it is a file, not a folder"},
    {"folderInAMissingFolder", "missing/frames", 160, 0, 1, "cannot make the folder '"},
    {"oddVideoSize", "odd.mp4", 161, 0, 1, "H.264 in yuv420p needs an even width and height; 161x120 is not"},
    {"emptyRange", "out.mp4", 160, 2, 2, "nothing to render from 2 s to 2 s"},
    {"fromAtTheShowsEnd", "out.mp4", 160, 4, -1, "nothing to render from 4 s: the show ends at 4 s"},
    {"fromAfterTheShow", "out.mp4", 160, 5, -1, "nothing to render from 5 s: the show ends at 4 s"},
    {"rangeAfterTheShow", "out.mp4", 160, 5, 6, "nothing to render from 5 s: the show ends at 4 s"},
    {"videoNamedLikeAFolder", "folder.mkv", 160, 0, 1, "cannot render into '"},
    {"framebufferTooLarge", "big", 1u << 20, 0, 1, "no offscreen framebuffer of that size"},
};

class ShowRendererRefuses : public ShowRendererGL, public ::testing::WithParamInterface<BadOutput> {};

TEST_P(ShowRendererRefuses, withOneLineAndNoRenderer) {
  const BadOutput& c = GetParam();
  Player player(readShow());
  dir.write("folder.mkv/keep", "");
  RenderSettings s = settings(c.output, c.from, c.to);
  s.width = c.width;
  std::string error;
  EXPECT_FALSE(ShowRenderer::open(player, s, error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // Nothing is left behind, not even a temporary file.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.mkv", "test.show", "tone.wav"}));
}

// A render killed half way leaves its temporary file; the next render to
// the same name removes it, and no other file: not one of a render still
// running (pid 1 runs), nor one of another output.
TEST_F(ShowRendererGL, videoRemovesTheTemporaryFilesOfKilledRenders) {
  pid_t child = fork();
  if (child == 0)
    _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::vector<std::string> kept = {".out.part-1.mp4", ".out.part-" + gone + ".mkv", ".other.part-" + gone + ".mp4",
                                         ".out.part-" + gone + "x.mp4", "out.part-" + gone + ".mp4"};
  for (const std::string& name : kept)
    dir.write(name, "partial");
  dir.write(".out.part-" + gone + ".mp4", "partial");

  Player player(readShow());
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings("out.mp4", 0.0, 0.2), error);
  ASSERT_TRUE(renderer) << error;
  EXPECT_EQ(renderAll(*renderer), 5u);
  std::vector<std::string> expected = kept;
  for (const char* name : {"out.mp4", "test.show", "tone.wav"})
    expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

// A `to` past the show's end renders up to the end, as no `to` does.
TEST_F(ShowRendererGL, rangeEndingPastTheShowEndsWithTheShow) {
  Player player(readShow());
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings("frames", 3.0, 9.0), error);
  ASSERT_TRUE(renderer) << error;
  EXPECT_EQ(renderer->getSettings().to, 4.0);
  EXPECT_EQ(renderAll(*renderer), 25u);
}

// A folder that holds an earlier, longer render: its frames and music.wav
// go when the new render starts, so the folder holds this render alone;
// whatever else is there (another PNG, a folder or a link with a frame's
// name) stays.
TEST_F(ShowRendererGL, folderLosesTheFramesOfAnEarlierRenderAndNothingElse) {
  const std::vector<std::string> kept = {"frame_1.png", "frame_000001.png.txt", "frames_000001.png", "notes.txt",
                                         "frame_000099.png/inside", "cover.png"};
  for (const std::string& name : kept)
    dir.write("out/" + name, "mine");
  for (const char* name : {"frame_000000.png", "frame_000049.png", "frame_000050.png", "frame_1234567.png",
                           "music.wav"})
    dir.write(std::string("out/") + name, "old");
  std::filesystem::create_symlink(dir.file("out/notes.txt"), dir.file("out/frame_000098.png"));

  Player player(readShow());
  std::string error;
  kesh::Ptr<ShowRenderer> renderer = ShowRenderer::open(player, settings("out", 0.0, 0.2), error);
  ASSERT_TRUE(renderer) << error;
  EXPECT_EQ(renderAll(*renderer), 5u);
  renderer.reset();

  std::vector<std::string> expected = kept;
  for (auto& name : expected)
    name = name.substr(0, name.find('/'));
  for (const char* name : {"frame_000000.png", "frame_000001.png", "frame_000002.png", "frame_000003.png",
                           "frame_000004.png", "frame_000098.png", "music.wav"})
    expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("out")))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  for (const std::string& name : kept)
    EXPECT_EQ(test::readFile(dir.file("out/" + name)), "mine") << name;
  EXPECT_NE(test::readFile(dir.file("out/music.wav")), "old");
}

INSTANTIATE_TEST_SUITE_P(, ShowRendererRefuses, ::testing::ValuesIn(kBadOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
