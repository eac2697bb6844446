/*
 * Exercises the sound calls at two levels: the free functions, which pass through whichever system
 * is installed, and the OpenAL class called directly. The first test puts a recording double
 * behind the free functions and compares its log with the calls made. The second runs them with no
 * system installed, and the third uses an OpenAL object that was never initialised. Installation
 * is process-wide state, so the tests check it around their calls.
 */
#include <tovel/sound/OpenALSound.h>
#include <tovel/sound/Sound.h>

#include "RecordingSound.h"

#include <gtest/gtest.h>

namespace sound = tovel::sound;

// The eight operations reach whatever system is installed, with their
// arguments, and hand its results back; uninstalling restores the previous one.
TEST(Sound, operationsForwardToTheInstalledSystem) {
  sound::SoundSystem* before = sound::SoundSystem::installed();
  {
    // Constructing the double installs it, and the end of this block takes it out again, so the
    // check on `before` has to stand outside the braces.
    test::RecordingSound recording;
    EXPECT_EQ(sound::SoundSystem::installed(), &recording);
    recording.initResult = false;
    recording.playResult = 7;
    EXPECT_FALSE(sound::init(44100, 32, sound::kInitGlobalFocus));
    sound::SoundStream* stream = sound::openStream("data/x.ogg", sound::kStream2D, 0, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(sound::playStream(sound::kAnyChannel, stream), 7);
    sound::setPaused(7, true);
    sound::setStreamTime(stream, -600);
    sound::stopStream(stream);
    sound::closeStream(stream);
    recording.openResult = false;
    EXPECT_EQ(sound::openStream("y.ogg", sound::kStream2D, 0, 0), nullptr);
    // Null is forwarded rather than filtered out: the log must hold closeStream(null).
    sound::closeStream(nullptr);
    sound::close();
    // Comparing the whole list fixes order and count too; the failed open of y.ogg is logged like
    // any other call.
    EXPECT_EQ(recording.calls(), (std::vector<std::string>{
                                     "init(44100, 32, 2)",
                                     "openStream(data/x.ogg, 0x2000, 0, 0)",
                                     "playStream(-1, stream1)",
                                     "setPaused(7, true)",
                                     "setStreamTime(stream1, -600)",
                                     "stopStream(stream1)",
                                     "closeStream(stream1)",
                                     "openStream(y.ogg, 0x2000, 0, 0)",
                                     "closeStream(null)",
                                     "close()",
                                 }));
  }
  EXPECT_EQ(sound::SoundSystem::installed(), before);
}

// Without an owner's system nothing opens or plays, and no system is made
// behind the caller's back.
TEST(Sound, nothingInstalledIsNoDevice) {
  // Fatal, because a system left installed by another test would answer the calls below.
  ASSERT_EQ(sound::SoundSystem::installed(), nullptr);
  EXPECT_FALSE(sound::init(44100, 32, sound::kInitGlobalFocus));
  EXPECT_EQ(sound::openStream("data/brindel.ogg", sound::kStream2D, 0, 0), nullptr);
  EXPECT_EQ(sound::playStream(sound::kAnyChannel, nullptr), -1);
  EXPECT_FALSE(sound::setPaused(0, true));
  EXPECT_FALSE(sound::setStreamTime(nullptr, 0));
  EXPECT_FALSE(sound::stopStream(nullptr));
  EXPECT_FALSE(sound::closeStream(nullptr));
  sound::close();
  EXPECT_EQ(sound::SoundSystem::installed(), nullptr);
}

// The real layer before any initialisation: nothing opens, nothing plays,
// and closing is harmless.
TEST(Sound, realLayerRefusesEverythingBeforeInit) {
  sound::OpenALSound real;
  EXPECT_EQ(real.openStream("data/brindel.ogg", sound::kStream2D, 0, 0), nullptr);
  EXPECT_EQ(real.playStream(sound::kAnyChannel, nullptr), -1);
  EXPECT_FALSE(real.setPaused(0, true));
  EXPECT_FALSE(real.setStreamTime(nullptr, 0));
  EXPECT_FALSE(real.stopStream(nullptr));
  EXPECT_FALSE(real.closeStream(nullptr));
  real.close();
  // The second call checks that closing can be repeated.
  real.close();
}
