// Reading and writing a show of 10,000 effects (nested up to 3 deep) with
// 2 properties and 5 keys each, from and to memory, beside expat alone
// parsing the same bytes with handlers that only read the attributes.
// Targets: reading within 1.5x of expat (readOverExpat's ratio); writing
// within 2x of reading; writing into a file within 1.5x of writing into
// memory (saveOverMemory's ratio; its "writes" counter is the write(2)
// calls of one save, from /proc/self/io).
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/FileStream.h>
#include <kesh/MemoryStream.h>
#include <kesh/NameRegistry.h>
#include <kesh/Ptr.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>

using namespace tovel::show;

namespace {

class Animated : public Effect {
public:
  Animated(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
  ColorPropertyRGB color{"Color", *this};
};

// The bench's own type, with the built-in ones every show needs (its root
// is a "Null effect"), for the whole run of the benchmarks; freed with the
// program's statics, as is their name registry. Called before the first show is made.
EffectType& animatedType() {
  // The registry the types and every show of the run are named in, made
  // before the types and so gone after them.
  static kesh::NameRegistry names;
  names.makeCurrent();
  static tovel::show::EffectTypes types;
  static EffectType& type = [] () -> EffectType& {
    types.addBuiltIn();
    return types.add<Animated>("Bench animated");
  }();
  return type;
}

void addKeys(Effect& effect) {
  for (int k = 0; k < 5; k++) {
    effect.findProperty("Alpha")->createKey(k, "0.5");
    effect.findProperty("Color")->createKey(k, "1 0.5 0.25");
  }
}

// 10,000 effects: 400 top-level, each with 4 children of 5 grandchildren
// (400 * (1 + 4 + 20) = 10,000).
// One codec, used directly, serves every benchmark.
ShowCodec& codec() {
  static ShowCodec instance;
  return instance;
}

std::string makeShowText() {
  animatedType();
  kesh::Ptr<Show> show(Show::create(""));
  for (int a = 0; a < 400; a++) {
    Effect* top = animatedType().createEffect("").release();
    show->getRoot().addChild(top);
    top->setStart(a);
    top->setDuration(10);
    addKeys(*top);
    for (int b = 0; b < 4; b++) {
      Effect* mid = animatedType().createEffect("").release();
      top->addChild(mid);
      mid->setDuration(5);
      addKeys(*mid);
      for (int c = 0; c < 5; c++) {
        Effect* leaf = animatedType().createEffect("").release();
        mid->addChild(leaf);
        leaf->setDuration(1);
        addKeys(*leaf);
      }
    }
  }
  kesh::MemoryStream out;
  codec().write(out, *show);
  return std::string(out.getBytes());
}

const std::string& showText() {
  static std::string text = makeShowText();
  return text;
}

void readShow(benchmark::State& state) {
  for (auto _ : state) {
    kesh::MemoryStream in(showText());
    kesh::Ptr<Show> show(codec().read(in, ""));
    if (!show)
      state.SkipWithError("read failed");
    // Taking the show down again is not part of reading it.
    state.PauseTiming();
    show.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * showText().size()));
}

void writeShow(benchmark::State& state) {
  kesh::MemoryStream in(showText());
  kesh::Ptr<Show> show(codec().read(in, ""));
  for (auto _ : state) {
    std::string buffer;
    buffer.reserve(showText().size());
    kesh::MemoryStream out(std::move(buffer));
    codec().write(out, *show);
    benchmark::DoNotOptimize(out.getBytes().data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * showText().size()));
}

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char** attributes) {
  std::size_t* total = static_cast<std::size_t*>(data);
  for (int i = 0; attributes[i]; i += 2)
    *total += std::strlen(attributes[i + 1]);
}

void XMLCALL onEnd(void*, const XML_Char*) {}

void parseWithExpat() {
  // The same bytes, copied as the codec's stream copies them.
  std::string bytes = showText();
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::size_t total = 0;
  XML_SetUserData(parser, &total);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_Parse(parser, bytes.data(), int(bytes.size()), 1);
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(total);
}

void expatOnly(benchmark::State& state) {
  for (auto _ : state)
    parseWithExpat();
  state.SetBytesProcessed(std::int64_t(state.iterations() * showText().size()));
}

// Reading against expat in turns within each iteration, so that a machine
// whose speed drifts during the run (this one does, by half) weighs on
// both alike: the "ratio" counter is the reading time over expat's.
void readOverExpat(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration reading{}, parsing{};
  for (auto _ : state) {
    auto begin = Clock::now();
    kesh::MemoryStream in(showText());
    kesh::Ptr<Show> show(codec().read(in, ""));
    auto read = Clock::now();
    state.PauseTiming();
    show.reset();
    state.ResumeTiming();
    auto parseBegin = Clock::now();
    parseWithExpat();
    auto end = Clock::now();
    reading += read - begin;
    parsing += end - parseBegin;
  }
  state.counters["ratio"] = double(reading.count()) / double(parsing.count());
}

// Write system calls this process made so far.
long writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscw:")
      return value;
  return 0;
}

// The same show written into memory and into a file, in turns. The file
// is not synced: the ratio is the cost of the stream, not of the disk.
void saveOverMemory(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  kesh::MemoryStream in(showText());
  kesh::Ptr<Show> show(codec().read(in, ""));
  const std::string path = "/tmp/ShowBench-" + std::to_string(::getpid()) + ".show";
  Clock::duration toFile{}, toMemory{};
  long writes = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    std::string buffer;
    buffer.reserve(showText().size());
    kesh::MemoryStream memory(std::move(buffer));
    codec().write(memory, *show);
    benchmark::DoNotOptimize(memory.getBytes().data());
    auto middle = Clock::now();
    const long before = writeCalls();
    {
      kesh::Ptr<kesh::FileStream> file(kesh::FileStream::open(path, kesh::Stream::Write | kesh::Stream::Truncate));
      if (!file || !codec().write(*file, *show))
        state.SkipWithError("write failed");
    }
    auto end = Clock::now();
    writes = writeCalls() - before;
    toMemory += middle - begin;
    toFile += end - middle;
  }
  std::remove(path.c_str());
  state.counters["ratio"] = double(toFile.count()) / double(toMemory.count());
  state.counters["writes"] = double(writes);
  state.counters["MB"] = double(showText().size()) / 1e6;
}

}  // namespace

BENCHMARK(readShow)->Unit(benchmark::kMillisecond);
BENCHMARK(writeShow)->Unit(benchmark::kMillisecond);
BENCHMARK(expatOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(readOverExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(saveOverMemory)->Unit(benchmark::kMillisecond);
