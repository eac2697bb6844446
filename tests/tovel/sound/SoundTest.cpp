/*
 * Checks the FSOUND functions as a thin layer over SoundSystem::installed(): first with a
 * recording system in place, whose log shows what arrived and whose preset results must come back,
 * then with the real system before it is initialised.
 */
#include <tovel/sound/Sound.h>

#include "RecordingSound.h"

#include <gtest/gtest.h>

// The eight operations reach whatever system is installed, with their
// arguments, and hand its results back; uninstalling restores the previous one.
TEST(Sound, operationsForwardToTheInstalledSystem) {
  // Kept to compare at the end, once the inner block has destroyed the recorder.
  SoundSystem* real = &SoundSystem::installed();
  {
    test::RecordingSound sound;
    EXPECT_EQ(&SoundSystem::installed(), &sound);
    // Values unlike a plain success, so a result made up by the forwarding layer would show.
    sound.initResult = false;
    sound.playResult = 7;
    EXPECT_FALSE(FSOUND_Init(44100, 32, SOUND_INIT_GLOBAL_FOCUS));
    SoundStream* stream = FSOUND_Stream_Open("data/x.ogg", SOUND_STREAM_2D, 0, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(FSOUND_Stream_Play(SOUND_ANY_CHANNEL, stream), 7);
    FSOUND_SetPaused(7, true);
    FSOUND_Stream_SetTime(stream, -600);
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_Close(stream);
    // From here on opening fails; the attempt must still reach the system and be logged.
    sound.openResult = false;
    EXPECT_EQ(FSOUND_Stream_Open("y.ogg", SOUND_STREAM_2D, 0, 0), nullptr);
    FSOUND_Stream_Close(nullptr);
    FSOUND_Close();
    // The log fixes order as well as arguments. Streams appear by number, so stream1 shows that
    // the pointer from the open call came back unchanged, and SOUND_ANY_CHANNEL arrives as -1.
    EXPECT_EQ(sound.calls(), (std::vector<std::string>{
                                 "FSOUND_Init(44100, 32, 2)",
                                 "FSOUND_Stream_Open(data/x.ogg, 0x2000, 0, 0)",
                                 "FSOUND_Stream_Play(-1, stream1)",
                                 "FSOUND_SetPaused(7, true)",
                                 "FSOUND_Stream_SetTime(stream1, -600)",
                                 "FSOUND_Stream_Stop(stream1)",
                                 "FSOUND_Stream_Close(stream1)",
                                 "FSOUND_Stream_Open(y.ogg, 0x2000, 0, 0)",
                                 "FSOUND_Stream_Close(null)",
                                 "FSOUND_Close()",
                             }));
  }
  EXPECT_EQ(&SoundSystem::installed(), real);
}

// The real layer before any initialisation: nothing opens, nothing plays,
// and closing is harmless.
TEST(Sound, realLayerRefusesEverythingBeforeInit) {
  EXPECT_EQ(FSOUND_Stream_Open("data/brindel.ogg", SOUND_STREAM_2D, 0, 0), nullptr);
  EXPECT_EQ(FSOUND_Stream_Play(SOUND_ANY_CHANNEL, nullptr), -1);
  EXPECT_FALSE(FSOUND_SetPaused(0, true));
  EXPECT_FALSE(FSOUND_Stream_SetTime(nullptr, 0));
  EXPECT_FALSE(FSOUND_Stream_Stop(nullptr));
  EXPECT_FALSE(FSOUND_Stream_Close(nullptr));
  // Called twice because a repeated close must be accepted too.
  FSOUND_Close();
  FSOUND_Close();
}
