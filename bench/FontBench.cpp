// Laying out and measuring a 1,000-character text (words, line feeds and a
// few tabs) in the production's default font, and loading that font. The
// render font needs a GL context for its atlas, so this benchmark needs an
// X display (Xvfb will do). Reported per character: target under 50 ns
// for either operation, so a whole interface's text costs microseconds.
#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/render/Font.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string sampleText() {
  const std::string words[] = {"Tovel", "renders", "the", "show", "at", "640x480;", "press",
                               "Tab", "for", "the", "editor.", "Effects:", "12", "keys"};
  std::string text;
  for (unsigned i = 0; text.size() < 1000; i++) {
    text += words[i % 14];
    text += i % 11 == 10 ? '\n' : i % 17 == 16 ? '\t' : ' ';
  }
  text.resize(1000);
  return text;
}

// Seconds per character, printed with an SI prefix ("25n" is 25 ns).
void perCharacter(benchmark::State& state, std::size_t characters) {
  state.counters["time/char"] =
      benchmark::Counter(double(characters) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The context and the font for the whole run; null when no display.
struct Setup {
  kesh::Ptr<kesh::Library> library = kesh::Library::create();
  kesh::Ptr<tovel::Session> session;
  kesh::Ref<tovel::render::Font> font;

  Setup() {
    if (!library)
      return;
    kesh::Resource<kesh::Font>::addSearchPath("data");
    kesh::Resource<kesh::Image>::addSearchPath("data");
    if (tovel::GL::Ovik::init() != 1)
      return;
    tovel::GL::ContextSettings settings;
    settings.width = 64;
    settings.height = 64;
    session = tovel::Session::create(settings, tovel::Session::CONTEXT);
    if (!session)
      return;
    font = tovel::render::Font::readInstance("default");
  }
  ~Setup() {
    font = nullptr;
    session.reset();
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void layOut(benchmark::State& state) {
  tovel::render::Font* font = setup().font.get();
  if (!font) {
    state.SkipWithError("no display or no default font");
    return;
  }
  const std::string text = sampleText();
  std::vector<tovel::render::Font::GlyphLayout> layouts;
  for (auto _ : state) {
    layouts.clear();
    font->getTextLayout(text, layouts);
    benchmark::DoNotOptimize(layouts.data());
  }
  perCharacter(state, text.size());
}
BENCHMARK(layOut);

void measure(benchmark::State& state) {
  tovel::render::Font* font = setup().font.get();
  if (!font) {
    state.SkipWithError("no display or no default font");
    return;
  }
  const std::string text = sampleText();
  for (auto _ : state)
    benchmark::DoNotOptimize(font->getTextMetrics(text));
  perCharacter(state, text.size());
}
BENCHMARK(measure);

// The base font from data/default.font and its PNG: parse, decode, cut.
void loadBaseFont(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    kesh::Ref<kesh::Font> font(kesh::Resource<kesh::Font>::load("default"));
    if (!font) {
      state.SkipWithError("data/default.font not found");
      return;
    }
    benchmark::DoNotOptimize(font.get());
  }
}
BENCHMARK(loadBaseFont);

}  // namespace
