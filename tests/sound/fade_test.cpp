// Cuts and volume changes without clicks: a volume change ramps over a few ms, a stream stopped
// by hand fades out, and the stream started next fades in. A plain stop still cuts at once.
#include <cstdlib>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;

namespace {

class FadeTest : public CapturedStreamsTest {
protected:
    SoundStream* playTone(int atMs) {
        SoundStream* stream = open("long_180s.mp3");
        if (!stream) return nullptr;
        FSOUND_Stream_SetTime(stream, atMs);
        channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        FSOUND_SetVolume(channel, 255);  // channels keep their volume from test to test
        return stream;
    }
    int channel = -1;
};

TEST_F(FadeTest, AVolumeStepRampsInsteadOfJumping) {
    ASSERT_NE(playTone(0), nullptr);
    advanceClock(300);
    takeCapture();
    for (int volume : {64, 255, 0}) {
        ASSERT_TRUE(FSOUND_SetVolume(channel, volume));
        advanceClock(100);
        std::vector<int16_t> heard = takeCapture();  // the change is heard from its first frame
        EXPECT_LT(largestStep(heard, 0, 960), SMOOTH_STEP) << "to " << volume;
        // Settled at the new volume once the ramp is over.
        EXPECT_NEAR(rms(leftChannel(heard, 480, 4800)), TONE_RMS * volume / 255.0, TONE_RMS * 0.03) << volume;
    }
}

TEST_F(FadeTest, AStreamStoppedByHandFadesOutAndTheNextFadesIn) {
    SoundStream* first = playTone(0);
    ASSERT_NE(first, nullptr);
    advanceClock(310);
    size_t stoppedAt = platform::virtual_host::capturedAudio().size() / 2;
    ASSERT_TRUE(platform::sound::stopWithFade(first));
    EXPECT_FALSE(platform::sound::isStreamPlaying(first));
    ASSERT_NE(playTone(90013), nullptr);  // another place of the tone: another phase
    advanceClock(100);
    std::vector<int16_t> heard = takeCapture();
    // The fade out and the fade in overlap at the cut: no jump anywhere around it, and the new
    // stream is heard at its level once the fade is over.
    EXPECT_LT(largestStep(heard, stoppedAt - 480, stoppedAt + 4800), SMOOTH_STEP);
    EXPECT_NEAR(rms(leftChannel(heard, stoppedAt + 480, stoppedAt + 4800)), TONE_RMS, TONE_RMS * 0.03);

    // A plain stop still cuts at once, and the stopped stream resumes where it stood.
    FSOUND_Stream_Stop(opened.back());
    advanceClock(50);
    EXPECT_EQ(rms(leftChannel(takeCapture(), 0, 2400)), 0.0);
    EXPECT_EQ(FSOUND_Stream_GetTime(first), 310);
}

}  // namespace
