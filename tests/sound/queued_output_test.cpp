// An output that keeps a sound server's long queue (150 ms here): a cut, a seek, a click, a new
// volume and a pause are heard where the listener is, not once the queue has played out, and
// the time read back is the time heard.
#include <cstdlib>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;

namespace {

constexpr int QUEUE_FRAMES = 7200;  // 150 ms at 48 kHz
constexpr size_t MS = 48;  // frames a millisecond

class QueuedOutputTest : public CapturedStreamsTest {
protected:
    void SetUp() override {
        CapturedStreamsTest::SetUp();
        platform::virtual_host::setAudioQueue(QUEUE_FRAMES);
    }
    void TearDown() override {
        CapturedStreamsTest::TearDown();
        platform::virtual_host::setAudioQueue(0);
    }
    // The tone from `atMs`, played for `forMs`.
    SoundStream* playTone(int atMs, uint32_t forMs, const char* name = "long_180s.mp3") {
        SoundStream* stream = open(name);
        if (!stream) return nullptr;
        FSOUND_Stream_SetTime(stream, atMs);
        channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        FSOUND_SetVolume(channel, 255);
        advanceClock(forMs);
        return stream;
    }
    int channel = -1;
};

TEST_F(QueuedOutputTest, ACutBySomeoneIsHeardAtOnceAndTheTimeIsTheTimeHeard) {
    SoundStream* first = playTone(0, 300);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FSOUND_Stream_GetTime(first), 300) << "the time heard, not the time mixed";
    size_t cutAt = platform::virtual_host::capturedAudio().size() / 2;
    uint64_t reworks = platform::virtual_host::audioReworks();
    ASSERT_TRUE(platform::sound::stopWithFade(first));
    EXPECT_EQ(FSOUND_Stream_GetTime(first), 300);
    ASSERT_NE(playTone(90013, 100), nullptr);
    EXPECT_GT(platform::virtual_host::audioReworks(), reworks);
    std::vector<int16_t> heard = takeCapture();
    // Faded across at the listener's point: no jump there, the new place heard 10 ms on.
    EXPECT_LT(largestStep(heard, cutAt - 10 * MS, cutAt + 100 * MS), SMOOTH_STEP);
    EXPECT_NEAR(rms(leftChannel(heard, cutAt + 10 * MS, cutAt + 100 * MS)), TONE_RMS, TONE_RMS * 0.03);

    // Stopped (paused), silent at once; played again from where it was heard, not 150 ms on.
    SoundStream* second = opened.back();
    advanceClock(50);
    int pausedAt = FSOUND_Stream_GetTime(second);
    EXPECT_NEAR(pausedAt, 90013 + 150, 1);
    takeCapture();
    FSOUND_Stream_Stop(second);
    advanceClock(50);
    EXPECT_LT(rms(leftChannel(takeCapture(), 5 * MS, 50 * MS)), 1.0);
    EXPECT_EQ(FSOUND_Stream_GetTime(second), pausedAt);
}

// A seek while playing: the new place from the listener's point on, the queued old place gone.
// The tone's two places differ in phase only; the file's silence at its very end tells them apart.
TEST_F(QueuedOutputTest, ASeekIsHeardAtOnce) {
    SoundStream* stream = playTone(0, 300);
    ASSERT_NE(stream, nullptr);
    int length = FSOUND_Stream_GetLengthMs(stream);
    takeCapture();
    ASSERT_TRUE(FSOUND_Stream_SetTime(stream, length - 40));
    advanceClock(100);
    std::vector<int16_t> heard = takeCapture();
    // 40 ms of the tone's end, then silence: not 150 ms of the old place first.
    EXPECT_LT(rms(leftChannel(heard, 50 * MS, 100 * MS)), 1.0);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), length);
}

// A click is added where the listener is; the music under it goes on untouched: the same run
// without the click differs from it only in the click's own frames, from the moment it was played.
// The music is at the device's rate: no resampler, whose start after a seek may differ in its
// last bit from run to run.
TEST_F(QueuedOutputTest, AClickIsHeardAtOnceOverTheMusicUntouched) {
    std::vector<uint8_t> click(110);
    for (size_t i = 0; i < click.size(); ++i) click[i] = (i / 5) % 2 ? 40 : 216;  // 10 ms at 11025 Hz
    std::vector<int16_t> runs[2];
    for (int withClick = 0; withClick < 2; ++withClick) {
        SCOPED_TRACE(withClick);
        SoundStream* stream = playTone(0, 200, "tone.ogg");
        ASSERT_NE(stream, nullptr);
        takeCapture();
        if (withClick) {
            ASSERT_TRUE(platform::sound::playEffect(click.data(), int(click.size()), 11025, 8));
        }
        advanceClock(100);
        runs[withClick] = takeCapture();
        FSOUND_Stream_Stop(stream);
        advanceClock(200);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    size_t first = runs[0].size(), last = 0;
    for (size_t i = 0; i < runs[0].size(); ++i) {
        if (runs[0][i] == runs[1][i]) continue;
        first = std::min(first, i / 2);
        last = i / 2;
    }
    EXPECT_EQ(first, 0u) << "the click starts where the listener is";
    EXPECT_LE(last, 11 * MS) << "and nothing else changes";
    EXPECT_GE(last, 9 * MS);
}

TEST_F(QueuedOutputTest, ANewVolumeIsHeardAtOnceWithoutAJump) {
    ASSERT_NE(playTone(0, 300), nullptr);
    takeCapture();
    for (int volume : {64, 255, 0}) {
        ASSERT_TRUE(FSOUND_SetVolume(channel, volume));
        advanceClock(200);
        std::vector<int16_t> heard = takeCapture();
        EXPECT_LT(largestStep(heard, 0, 200 * MS), SMOOTH_STEP) << "to " << volume;
        // At the new volume 10 ms on, and on past the end of what was queued at the change.
        EXPECT_NEAR(rms(leftChannel(heard, 10 * MS, 200 * MS)), TONE_RMS * volume / 255.0, TONE_RMS * 0.03) << volume;
    }
}

}  // namespace
