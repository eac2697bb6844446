// The player's clock against a sound card of its own: a double of the sound
// layer whose music plays at the pace of a device clock of its own and
// reports where it is heard as OpenAL does, in mixing steps, late by the
// device's latency. Time is simulated: the player's system clock and the
// card both read `now`, which the tests move a frame at a time.
#include <tovel/show/Player.h>

#include "RecordingSound.h"

#include <tovel/show/Show.h>
#include <tovel/sound/Sound.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {

const bool builtInTypes = test::useBuiltInEffectTypes();

namespace sound = tovel::sound;

class SoundCard : public sound::SoundSystem {
public:
  // `pace`: the card's seconds per system second. `latency`: from a start
  // to the first sound, which the position owns up to. `length`: the
  // music's, in seconds.
  SoundCard(const double& now, double pace, double latency, double length = 3600.0)
      : now(now), pace(pace), latency(latency), length(length), previous(install(this)) {}
  ~SoundCard() override { install(previous); }
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  // The device's mixing period: 1024 frames at 44100 Hz.
  static constexpr double kStep = 1024.0 / 44100.0;

  // Where the music is heard at this moment, in seconds into it.
  double heard() const { return track.mixed(now, pace) - latency; }
  // The last time given to setStreamTime, in ms; -1 for none.
  int lastSeek() const { return seek; }
  // The card stands still for `seconds` of system time, as when it ran
  // dry: nothing is heard meanwhile, then the music goes on from there.
  void stall(double seconds) {
    track.anchor(now, pace);
    track.since = now + seconds;
  }
  // The card skips `seconds` of the music.
  void skip(double seconds) {
    track.anchor(now, pace);
    track.at += seconds;
  }

  bool init(int, int, unsigned int) override { return true; }
  sound::SoundStream* openStream(const char*, unsigned int, int, int) override { return &track; }
  int playStream(int, sound::SoundStream*) override {
    track.playing = true;
    track.paused = false;
    track.since = now;
    return 0;
  }
  bool setPaused(int, bool paused) override {
    track.anchor(now, pace);
    track.paused = paused;
    return true;
  }
  bool setStreamTime(sound::SoundStream*, int ms) override {
    seek = ms;
    track.at = std::max(ms, 0) / 1000.0;
    track.since = now;
    return true;
  }
  bool stopStream(sound::SoundStream*) override {
    track.playing = track.paused = false;
    track.at = 0.0;
    return true;
  }
  bool closeStream(sound::SoundStream*) override { return true; }
  void close() override {}
  // The position at the card's last mixing step: it stands still between
  // steps, which come every kStep of the card's time since the last start.
  bool getStreamPosition(sound::SoundStream*, double& seconds) override {
    if (!track.playing || track.mixed(now, pace) >= length)
      return false;
    const double mixing = track.mixed(now, pace) - track.at;
    seconds = track.at + std::floor(mixing / kStep) * kStep - latency;
    return true;
  }

private:
  struct Track : sound::SoundStream {
    bool playing = false;
    bool paused = false;
    double at = 0.0;     // the music's time mixed at `since`
    double since = 0.0;  // system time; mixing goes on from here
    double mixed(double now, double pace) const {
      return paused ? at : at + std::max(0.0, now - since) * pace;
    }
    void anchor(double now, double pace) {
      at = mixed(now, pace);
      since = std::max(now, since);
    }
  };

  const double& now;
  double pace;
  double latency;
  double length;
  Track track;
  int seek = -1;
  SoundSystem* previous;
};

// A player on simulated time, with frames of about 1/60 s whose lengths
// vary by up to 3 ms either way, as a loaded machine's do.
struct Bench {
  double now = 1000.0;
  uint32_t seed = 1;
  kesh::Ptr<tovel::show::Player> player;

  explicit Bench(const char* music = "song.ogg") {
    kesh::Ptr<tovel::show::Show> show(tovel::show::Show::create(""));
    if (music)
      show->setMusicPath(kesh::Path(music));
    player = new tovel::show::Player(std::move(show), [this] { return now; });
  }
  ~Bench() { player.reset(); }
  double nextFrame() {
    seed = seed * 1664525u + 1013904223u;
    return 1.0 / 60.0 + 0.003 * (double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
  }
  // Runs frames for `seconds` of system time: `frame(step)` after each
  // readClock, with the system time the frame took.
  template <typename Frame>
  void run(double seconds, Frame frame) {
    for (double end = now + seconds; now < end;) {
      const double step = nextFrame();
      now += step;
      player->readClock();
      frame(step);
    }
  }
};

struct Card {
  const char* name;
  double pace;
  double latency;
};
const Card kCards[] = {
    {"fast", 1.001, 0.047},
    {"slow", 0.999, 0.047},
    {"inStep", 1.0, 0.0},
    {"fastWithNoLatency", 1.001, 0.0},
};
class PlayerClockOnACard : public ::testing::TestWithParam<Card> {};

// Ten minutes of show time: once the start's latency is made up (within 5
// s), the picture stays within 10 ms of what is heard; throughout, the
// clock never goes back and each frame moves it by its own length within
// 3 %. A clock on the system clock alone is 0.6 s off a card 0.1 % fast
// by the end.
TEST_P(PlayerClockOnACard, staysWithTheMusicForTenMinutes) {
  const Card& c = GetParam();
  Bench bench;
  SoundCard card(bench.now, c.pace, c.latency);
  tovel::show::Player& player = *bench.player;
  ASSERT_TRUE(player.startMusic());
  player.togglePause();
  double worst = 0.0, worstPace = 0.0, previous = player.getTime();
  int backwards = 0;
  bench.run(600.0, [&](double step) {
    const double time = player.getTime();
    backwards += time < previous;
    worstPace = std::max(worstPace, std::fabs((time - previous) / step - 1.0));
    previous = time;
    if (time >= 5.0)
      worst = std::max(worst, std::fabs(time - card.heard()));
  });
  std::printf("%s card: the picture is at most %.2f ms from the music after 5 s; frame pace within %.2f %%\n",
              c.name, worst * 1000.0, worstPace * 100.0);
  EXPECT_GT(player.getTime(), 599.0);
  EXPECT_LE(worst, 0.010);
  EXPECT_EQ(backwards, 0);
  EXPECT_LE(worstPace, 0.03);
}

INSTANTIATE_TEST_SUITE_P(, PlayerClockOnACard, ::testing::ValuesIn(kCards),
                         [](const auto& info) { return std::string(info.param.name); });

// The card stops (it ran dry) or skips: the clock never goes back, and
// 10 s on it is with the music again. A long stop holds the picture still
// until the music comes; a short one is made up gently; a skip is jumped.
TEST(PlayerClock, comesBackToTheMusicAfterTheCardStopsOrSkips) {
  struct Event {
    const char* name;
    double stall;
    double skip;
  } events[] = {{"longStop", 0.4, 0.0}, {"shortStop", 0.06, 0.0}, {"skip", 0.0, 0.5}};
  for (const Event& e : events) {
    Bench bench;
    SoundCard card(bench.now, 1.001, 0.047);
    tovel::show::Player& player = *bench.player;
    ASSERT_TRUE(player.startMusic());
    player.togglePause();
    double previous = 0.0;
    int backwards = 0;
    auto watch = [&](double) {
      backwards += player.getTime() < previous;
      previous = player.getTime();
    };
    bench.run(20.0, watch);
    card.stall(e.stall);
    card.skip(e.skip);
    bench.run(10.0, watch);
    double worst = 0.0;
    bench.run(5.0, [&](double step) {
      watch(step);
      worst = std::max(worst, std::fabs(player.getTime() - card.heard()));
    });
    EXPECT_EQ(backwards, 0) << e.name;
    EXPECT_LE(worst, 0.010) << e.name;
  }
}

// Pause, seeks and the loop give exactly the time asked for, on a card so
// far off (5 % fast) that any following would show.
TEST(PlayerClock, pauseSeekAndLoopAreExact) {
  Bench bench;
  SoundCard card(bench.now, 1.05, 0.0);
  tovel::show::Player& player = *bench.player;
  ASSERT_TRUE(player.startMusic());
  player.togglePause();
  bench.run(3.0, [](double) {});

  player.togglePause();
  const double paused = player.getTime();
  bench.run(2.0, [&](double) { EXPECT_EQ(player.getTime(), paused); });
  player.setTime(7.25);
  player.readClock();
  EXPECT_EQ(player.getTime(), 7.25);
  EXPECT_EQ(card.lastSeek(), 7250);
  player.togglePause();
  player.readClock();
  EXPECT_EQ(player.getTime(), 7.25) << "resumed, and no time has passed";

  bench.run(1.0, [](double) {});
  player.setTime(12.5);
  EXPECT_EQ(player.getTime(), 12.5);
  player.readClock();
  EXPECT_EQ(player.getTime(), 12.5) << "running, and no time has passed";

  // Each pass through the end starts the region again, music and all.
  player.getShow().setLoop(tovel::show::LoopRegion{20.0, 21.0});
  player.setLooping(true);
  player.setTime(20.5);
  int wraps = 0;
  double previous = player.getTime();
  bench.run(3.2, [&](double step) {
    const double time = player.getTime();
    if (time < previous) {
      ++wraps;
      EXPECT_GE(time, 20.0);
      EXPECT_LT(time, 20.0 + 1.1 * step);
      EXPECT_EQ(card.lastSeek(), int(time * 1000.0));
    }
    EXPECT_LT(time, 21.0);
    previous = time;
  });
  EXPECT_EQ(wraps, 3);
}

// Without a position to keep to, the clock is the system clock: its time
// moves by exactly the system time that passed.
TEST(PlayerClock, withoutMusicRunsOnTheSystemClock) {
  struct Case {
    const char* name;
    const char* music;
    bool card;  // a card that tells positions, or one that tells none
  } cases[] = {{"noMusic", nullptr, true}, {"noPosition", "song.ogg", false}, {"musicPlayedOut", "song.ogg", true}};
  for (const Case& c : cases) {
    Bench bench(c.music);
    std::unique_ptr<SoundCard> card;
    std::unique_ptr<test::RecordingSound> silent;
    if (c.card)
      card = std::make_unique<SoundCard>(bench.now, 1.05, 0.0, 2.0);
    else
      silent = std::make_unique<test::RecordingSound>();
    tovel::show::Player& player = *bench.player;
    ASSERT_TRUE(player.startMusic()) << c.name;
    player.togglePause();
    bench.run(3.0, [](double) {});  // the 2 s of music, followed, and past them
    const double start = player.getTime();
    const double from = bench.now;
    bench.run(10.0, [&](double) { EXPECT_NEAR(player.getTime() - start, bench.now - from, 1e-9) << c.name; });
    if (!c.card || !c.music) {
      EXPECT_NEAR(player.getTime(), bench.now - 1000.0, 1e-9) << c.name;
    }
    player.stopMusic();
  }
}

}  // namespace
