// Streams on the virtual host: opening, lengths, time, seeking, stop and play, close, the end
// callback, volumes and read faults, each heard through the captured output.
#include <chrono>
#include <thread>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;

namespace {

class StreamTest : public CapturedStreamsTest {
protected:
    void close(SoundStream* stream) {
        FSOUND_Stream_Stop(stream);
        EXPECT_TRUE(FSOUND_Stream_Close(stream));
        opened.erase(std::find(opened.begin(), opened.end(), stream));
    }
};

TEST_F(StreamTest, FilesThatAreNotPlayableGiveNoStreamAndTheirErrorCode) {
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {
        {"missing.mp3", SOUND_ERROR_FILE_NOT_FOUND},
        {"empty.mp3", SOUND_ERROR_FILE_FORMAT},
        {"text.mp3", SOUND_ERROR_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open(c.name), nullptr) << c.name;
        EXPECT_EQ(FSOUND_GetError(), c.error) << c.name;
    }
    EXPECT_EQ(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, nullptr), -1);
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_INVALID_PARAMETER);
}

// The length is exact as soon as the stream is open, before the background scan has read the
// file (it is kept from running here): from the LAME tag where the file holds all its frames,
// else from the frame headers, padding bits counted, tags never. The lengths are what the
// mpg123 program decodes from each file; playing to the end agrees.
TEST_F(StreamTest, LengthsAreExactFromTheMomentOfOpening) {
    struct Case {
        const char* name;
        int lengthMs;
    };
    const Case cases[] = {
        // With a LAME tag, its encoder delay and padding cut.
        {"cbr_3s.mp3", 3000}, {"tone_1s.mp3", 1000}, {"vbr_xing.mp3", 4000},
        {"mono_22k.mp3", 2000}, {"long_180s.mp3", 180000}, {"gapless_a.mp3", 1041},
        // The tag promises 116 frames; 57 are there.
        {"truncated.mp3", 1463},
        // Without one: every version and layer, every frame heard.
        {"vbr_noxing.mp3", 4048}, {"lsf_32k.mp3", 20062}, {"mpeg25_8k.mp3", 3168},
        {"layer2_44k.mp3", 2011}, {"layer2_22k.mp3", 2037}, {"layer1_44k.mp3", 4458},
        // Tags before and after the frames.
        {"cover_vbr.mp3", 4048}, {"id3v1_end.mp3", 1044},
    };
    platform::sound::useQuickSeekIndexOnly(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundStream* stream = open(c.name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), c.lengthMs);
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        advanceClock(c.lengthMs + 500);
        EXPECT_FALSE(platform::sound::isStreamPlaying(stream));
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), c.lengthMs);
        close(stream);
    }
    platform::sound::useQuickSeekIndexOnly(false);
}

TEST_F(StreamTest, PlayingATrackForSomeSecondsIsHeardAsItsToneAndCountedInTime) {
    struct Case {
        const char* name;
        int rate;  // of the file; the device runs at 48 kHz
    };
    for (Case c : {Case{"cbr_3s.mp3", 44100}, Case{"mono_22k.mp3", 22050}}) {
        SoundStream* stream = open(c.name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
        int channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        ASSERT_GE(channel, 0);
        EXPECT_EQ(platform::sound::channelVolume(channel), 255);
        advanceClock(1500);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 1500) << c.name;
        std::vector<int16_t> heard = takeCapture();
        ASSERT_EQ(heard.size(), size_t(72000 * 2));
        std::vector<double> steady = leftChannel(heard, 4800, 72000);
        EXPECT_NEAR(rms(steady), TONE_RMS, TONE_RMS * 0.03) << c.name;
        EXPECT_NEAR(toneFrequency(steady, 48000), 1000.0, 2.0) << c.name;
        close(stream);
    }
}

TEST_F(StreamTest, SetTimeWorksPlayingAndStoppedAndStopResumesWhereItStood) {
    SoundStream* stream = open("long_180s.mp3");
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(1000);
    EXPECT_TRUE(FSOUND_Stream_SetTime(stream, 120000));
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 120000);
    advanceClock(250);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 120250);

    EXPECT_TRUE(FSOUND_Stream_Stop(stream));
    EXPECT_FALSE(platform::sound::isStreamPlaying(stream));
    takeCapture();
    advanceClock(500);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 120250);
    std::vector<double> whileStopped = leftChannel(takeCapture(), 0, 24000);
    EXPECT_EQ(rms(whileStopped), 0.0);

    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(100);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 120350);

    FSOUND_Stream_Stop(stream);
    EXPECT_TRUE(FSOUND_Stream_SetTime(stream, 30000));
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 30000);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    takeCapture();
    advanceClock(400);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 30400);
    // The new place is heard at once: no old audio, no silence.
    std::vector<double> resumed = leftChannel(takeCapture(), 480, 19200);
    EXPECT_NEAR(toneFrequency(resumed, 48000), 440.0, 3.0);
    EXPECT_GT(rms(resumed), TONE_RMS * 0.9);
}

// At the device's own rate nothing is resampled, so a seek lands on the very sample that a
// play from the start reaches there.
TEST_F(StreamTest, SetTimeIsSampleExact) {
    SoundStream* stream = open("gapless_a.mp3");
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(1000);
    std::vector<int16_t> whole = takeCapture();
    for (int target : {250, 731, 20}) {
        FSOUND_Stream_SetTime(stream, target);
        advanceClock(100);
        std::vector<int16_t> after = takeCapture();
        size_t offset = size_t(target) * 48 * 2;
        EXPECT_LE(largestDifference(after, whole, offset), MAX_SEEK_ROUNDING) << target;
        EXPECT_GT(largestDifference(after, whole, offset + 2), 100) << target;
    }
}

TEST_F(StreamTest, TheEndCallbackComesOnceWhenTheLastSampleIsHeard) {
    SoundStream* stream = open("cbr_3s.mp3");
    ASSERT_NE(stream, nullptr);
    EndCounter counter;
    EXPECT_TRUE(FSOUND_Stream_SetEndCallback(stream, countEnd, &counter));
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    const uint32_t start = platform::host::now();
    playFor(2990);
    EXPECT_EQ(counter.calls.load(), 0);
    EXPECT_TRUE(platform::sound::isStreamPlaying(stream));
    playFor(6000 - 2990);
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(counter.clockAtCall.load() - start, 3000u);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 3000);
    EXPECT_FALSE(platform::sound::isStreamPlaying(stream));
}

// The header of a file cut in half still promises the whole: the length is what is there,
// and the stream ends there, once.
TEST_F(StreamTest, ATruncatedFileEndsWhereItsDataEnds) {
    // Opened without the background scan, which would otherwise refine the header's promise
    // at a moment of its own.
    platform::sound::useQuickSeekIndexOnly(true);
    SoundStream* stream = open("truncated.mp3");
    platform::sound::useQuickSeekIndexOnly(false);
    ASSERT_NE(stream, nullptr);
    const int length = FSOUND_Stream_GetLengthMs(stream);
    EXPECT_GT(length, 1400);
    EXPECT_LT(length, 1600);
    EndCounter counter;
    FSOUND_Stream_SetEndCallback(stream, countEnd, &counter);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    const uint32_t start = platform::host::now();
    playFor(4000, 1);
    EXPECT_EQ(counter.calls.load(), 1);
    int heard = FSOUND_Stream_GetTime(stream);
    EXPECT_EQ(heard, length);
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), heard);
    // The callback comes in the millisecond whose mixing reached the last sample.
    uint32_t endedAt = counter.clockAtCall.load() - start;
    EXPECT_GE(endedAt, uint32_t(heard));
    EXPECT_LE(endedAt, uint32_t(heard) + 1);

    // The scan counts the cut last frame as well. Whether it finishes before the stream has
    // played to its end or after, what was played is the length.
    SoundStream* scanned = open("truncated.mp3");
    ASSERT_NE(scanned, nullptr);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, scanned), 0);
    advanceClock(2000);
    EXPECT_FALSE(platform::sound::isStreamPlaying(scanned));
    waitUntilMeasured(scanned);
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(scanned), heard);
    EXPECT_EQ(FSOUND_Stream_GetTime(scanned), heard);
}

TEST_F(StreamTest, ClosingWhilePlayingSilencesTheStreamAndNoCallbackFollows) {
    SoundStream* stream = open("tone_1s.mp3");
    ASSERT_NE(stream, nullptr);
    EndCounter counter;
    FSOUND_Stream_SetEndCallback(stream, countEnd, &counter);
    uint64_t endsBefore = platform::sound::endCallbacksRaised();
    ASSERT_EQ(platform::sound::endCallbacksDelivered(), endsBefore);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(900);
    opened.clear();
    EXPECT_TRUE(FSOUND_Stream_Close(stream));
    EXPECT_FALSE(FSOUND_Stream_Close(stream));
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_INVALID_PARAMETER);
    takeCapture();
    advanceClock(500);
    EXPECT_EQ(rms(leftChannel(takeCapture(), 0, 24000)), 0.0);
    // No end was raised for it, so none is on its way.
    EXPECT_EQ(platform::sound::endCallbacksRaised(), endsBefore);
    EXPECT_EQ(platform::sound::endCallbacksDelivered(), endsBefore);
    EXPECT_EQ(counter.calls.load(), 0);
}

TEST_F(StreamTest, VolumesAreClampedAndScaleWhatIsHeard) {
    struct Case {
        int asked;
        int held;
    };
    SoundStream* stream = open("cbr_3s.mp3");
    ASSERT_NE(stream, nullptr);
    int channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
    ASSERT_GE(channel, 0);
    for (Case c : {Case{300, 255}, Case{-5, 0}, Case{128, 128}, Case{255, 255}, Case{0, 0}}) {
        EXPECT_TRUE(FSOUND_SetVolume(channel, c.asked));
        EXPECT_EQ(platform::sound::channelVolume(channel), c.held) << c.asked;
        takeCapture();
        advanceClock(200);
        // After the 4 ms ramp to the new volume.
        std::vector<double> heard = leftChannel(takeCapture(), 480, 9600);
        EXPECT_NEAR(rms(heard), TONE_RMS * c.held / 255.0, TONE_RMS * 0.03) << c.asked;
    }
    EXPECT_FALSE(FSOUND_SetVolume(48, 100));
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_INVALID_PARAMETER);
    FSOUND_Stream_Stop(stream);
    EXPECT_EQ(platform::sound::channelVolume(channel), -1);
}

TEST_F(StreamTest, AReadFailureWhilePlayingRaisesTheFatalFlagUntilTheStreamCloses) {
    // The reads beyond the middle of the three-minute file fail once it plays.
    std::vector<char> bytes = fileBytes(fixtureFolder() + "/long_180s.mp3");
    SoundStream* stream = open("long_180s.mp3");
    ASSERT_NE(stream, nullptr);
    platform::injectReadFault("/long_180s.mp3", int64_t(bytes.size() / 2));
    EndCounter counter;
    FSOUND_Stream_SetEndCallback(stream, countEnd, &counter);
    EXPECT_FALSE(FSOUND_File_HasFatalErrorOccurred());
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(80000);
    EXPECT_FALSE(FSOUND_File_HasFatalErrorOccurred());
    advanceClock(20000);
    EXPECT_TRUE(FSOUND_File_HasFatalErrorOccurred());
    // What was read is heard, then nothing: the stream neither ends nor moves on.
    int stuckAt = FSOUND_Stream_GetTime(stream);
    EXPECT_GT(stuckAt, 85000);
    EXPECT_LT(stuckAt, 92000);
    takeCapture();
    advanceClock(1000);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), stuckAt);
    EXPECT_EQ(rms(leftChannel(takeCapture(), 0, 48000)), 0.0);
    EXPECT_EQ(counter.calls.load(), 0);
    platform::injectReadFault("", 0);
    close(stream);
    EXPECT_FALSE(FSOUND_File_HasFatalErrorOccurred());
}

TEST_F(StreamTest, EveryChannelCanBeTakenAndOneMoreIsRefused) {
    std::vector<SoundStream*> streams;
    for (int i = 0; i < 48; ++i) {
        SoundStream* stream = open("tone_1s.mp3");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), i);
        FSOUND_SetVolume(i, 0);
    }
    SoundStream* extra = open("tone_1s.mp3");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, extra), -1);
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_CHANNEL_ALLOCATION);
    advanceClock(100);
    for (int i = 0; i < 48; ++i) FSOUND_SetVolume(i, 255);
}

TEST_F(StreamTest, TheClickIsMixedIntoTheMusic) {
    std::vector<uint8_t> click(2205);  // 8-bit, 22.05 kHz, 100 ms of a square wave
    for (size_t i = 0; i < click.size(); ++i) click[i] = (i / 11) % 2 ? 228 : 28;
    EXPECT_TRUE(platform::sound::playEffect(click.data(), int(click.size()), 22050, 8));
    advanceClock(200);
    std::vector<int16_t> heard = takeCapture();
    std::vector<double> during = leftChannel(heard, 480, 4320);
    std::vector<double> after = leftChannel(heard, 5280, 9600);
    EXPECT_GT(rms(during), 20000.0);
    EXPECT_EQ(rms(after), 0.0);
}

}  // namespace
