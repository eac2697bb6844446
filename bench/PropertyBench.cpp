// getValue on tracks of 5, 1,000 and 100,000 keys at random times, beside
// the two plain ways of finding the place in an array of the same keys:
// a forward scan and std::upper_bound. Each plain version interpolates too,
// so the three do the same work. Every key is linear, the default and the
// mode nearly every key of a show has. Target: getValue within 1.1x of the
// faster plain version at every size, read from inTurns's ratio.
//
// The second argument is the number of random times asked in turn. A short
// set repeats often enough for the branch predictor to learn part of it,
// and then the same search code runs two or three times faster or slower
// depending only on where it lies in memory; a long set cannot be learned
// and gives the steady figure.
//
// drivenInTurns puts the cost of a driver (PropertyDriver) beside the same
// track without one.
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/NullEffect.h>

#include <kesh/Ptr.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace tovel::show;

namespace {

struct PlainKey {
  double time;
  float value;
};

class Track : public Effect {
public:
  Track(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
};

struct Fixture {
  Fixture(int count, int queries) {
    // For the whole run of the benchmarks, freed with the program's statics.
    static tovel::show::EffectTypes types;
    static EffectType* type = &types.add<Track>("Bench track");
    effect = static_cast<Track*>(type->createEffect("").release());
    std::mt19937 random(42);
    std::uniform_real_distribution<float> value(0.f, 1.f);
    for (int i = 0; i < count; i++) {
      float v = value(random);
      effect->alpha.createKey(i, std::to_string(v));
      plain.push_back({double(i), static_cast<FloatKey*>(effect->alpha.getKeys().back())->getValue()});
    }
    std::uniform_real_distribution<double> when(-1.0, count + 1.0);
    for (int i = 0; i < queries; i++)
      times.push_back(when(random));
    mask = std::size_t(queries - 1);
  }
  kesh::Ptr<Track> effect;
  std::vector<PlainKey> plain;
  std::vector<double> times;
  std::size_t mask;  // the number of times, a power of two, less one
};

[[gnu::always_inline]] inline float interpolatePlain(const std::vector<PlainKey>& keys, std::size_t i, double time) {
  if (i == 0)
    return keys.front().value;
  if (i == keys.size())
    return keys.back().value;
  const PlainKey &a = keys[i - 1], &b = keys[i];
  float t = float((time - a.time) / (b.time - a.time));
  return (1.f - t) * a.value + t * b.value;
}

// Each way inline in the loops that time it, as a caller's code would be.
[[gnu::always_inline]] inline float byGetValue(const Fixture& f, double time) {
  return f.effect->alpha.getValue(time);
}

[[gnu::always_inline]] inline float byLinearScan(const Fixture& f, double time) {
  std::size_t i = 0;
  while (i < f.plain.size() && !(f.plain[i].time > time))
    i++;
  return interpolatePlain(f.plain, i, time);
}

[[gnu::always_inline]] inline float byUpperBound(const Fixture& f, double time) {
  auto it = std::upper_bound(f.plain.begin(), f.plain.end(), time,
                             [](double t, const PlainKey& k) { return t < k.time; });
  return interpolatePlain(f.plain, std::size_t(it - f.plain.begin()), time);
}

template <float (*WAY)(const Fixture&, double)>
void alone(benchmark::State& state) {
  Fixture f(int(state.range(0)), int(state.range(1)));
  std::size_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(WAY(f, f.times[n++ & f.mask]));
}

void getValue(benchmark::State& state) {
  alone<byGetValue>(state);
}
void linearScan(benchmark::State& state) {
  alone<byLinearScan>(state);
}
void upperBound(benchmark::State& state) {
  alone<byUpperBound>(state);
}

using Clock = std::chrono::steady_clock;
constexpr std::size_t BATCH = 256;

template <float (*WAY)(const Fixture&, double)>
Clock::duration timeBatch(const Fixture& f, std::size_t first) {
  const auto begin = Clock::now();
  for (std::size_t k = 0; k < BATCH; k++)
    benchmark::DoNotOptimize(WAY(f, f.times[(first + k) & f.mask]));
  return Clock::now() - begin;
}

// The ways in turns on the same times, a batch each per iteration and in
// a rotating order, so that the machine's speed, which drifts during a
// run, weighs on all alike. The scan runs only where it could be the
// faster: over a long track it would only warm the plain array for the
// others. "ratio" is getValue's time over the faster plain way's.
void inTurns(benchmark::State& state) {
  Fixture f(int(state.range(0)), int(state.range(1)));
  const bool scan = f.plain.size() <= 1000;
  Clock::duration getting{}, scanning{}, bounding{};
  std::size_t n = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 3; turn++) {
      switch ((turn + n / BATCH) % 3) {
        case 0:
          getting += timeBatch<byGetValue>(f, n);
          break;
        case 1:
          if (scan)
            scanning += timeBatch<byLinearScan>(f, n);
          break;
        default:
          bounding += timeBatch<byUpperBound>(f, n);
      }
    }
    n += BATCH;
  }
  const auto faster = scan ? std::min(scanning, bounding) : bounding;
  state.counters["ratio"] = double(getting.count()) / double(faster.count());
}

// A track that follows the music (a driver) beside the same keys without
// one, in turns as above: "ratio" is the driven read's time over the
// plain read's, the price of following the music. The track stands in no
// show, so the read walks to its effect's root and finds no values there:
// one load fewer than in a show.
void drivenInTurns(benchmark::State& state) {
  Fixture plain(int(state.range(0)), int(state.range(1)));
  Fixture driven(int(state.range(0)), int(state.range(1)));
  driven.effect->alpha.setDriver({DriverInput::LOW, 0.5f, 0.25f});
  Clock::duration plainTime{}, drivenTime{};
  std::size_t n = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; turn++) {
      if ((turn + n / BATCH) % 2 == 0)
        plainTime += timeBatch<byGetValue>(plain, n);
      else
        drivenTime += timeBatch<byGetValue>(driven, n);
    }
    n += BATCH;
  }
  state.counters["ratio"] = double(drivenTime.count()) / double(plainTime.count());
}

}  // namespace

BENCHMARK(getValue)->ArgsProduct({{5, 1000, 100000}, {4096, 1 << 20}});
BENCHMARK(linearScan)->ArgsProduct({{5, 1000, 100000}, {4096, 1 << 20}});
BENCHMARK(upperBound)->ArgsProduct({{5, 1000, 100000}, {4096, 1 << 20}});
BENCHMARK(inTurns)->ArgsProduct({{5, 1000, 100000}, {4096, 1 << 20}});
BENCHMARK(drivenInTurns)->ArgsProduct({{5, 1000}, {1 << 20}});
