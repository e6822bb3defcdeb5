// Far seeks in a long file land on the exact sample that playing from the start reaches
// there (give or take the decoder's rounding), both before the background scan has built the
// seek index and after. The device runs at the file's rate so that no resampling stands
// between the two.
#include <chrono>
#include <thread>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;

namespace {

constexpr int RATE = 22050;
constexpr int HEARD_MS = 100;

std::vector<int16_t> playWhole(const char* path) {
    SoundStream* stream = FSOUND_Stream_Open(path, STREAM_OPEN_MODE, 0, 0);
    EXPECT_NE(stream, nullptr);
    if (!stream) return {};
    takeCapture();
    FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
    advanceClock(FSOUND_Stream_GetLengthMs(stream) + 100);
    EXPECT_FALSE(platform::sound::isStreamPlaying(stream));
    FSOUND_Stream_Close(stream);
    return takeCapture();
}

void expectHeardFrom(const std::vector<int16_t>& whole, SoundStream* stream, int targetMs) {
    takeCapture();
    ASSERT_TRUE(FSOUND_Stream_SetTime(stream, targetMs));
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), targetMs);
    advanceClock(HEARD_MS);
    std::vector<int16_t> heard = takeCapture();
    size_t frame = (size_t(targetMs) * RATE + 999) / 1000;
    ASSERT_EQ(heard.size(), size_t(HEARD_MS * RATE / 1000 * 2));
    ASSERT_LE(frame * 2 + heard.size(), whole.size());
    EXPECT_LE(largestDifference(heard, whole, frame * 2), MAX_SEEK_ROUNDING) << targetMs;
    EXPECT_GT(largestDifference(heard, whole, frame * 2 + 2), 100) << targetMs;
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), targetMs + HEARD_MS);
}

const std::vector<int16_t>& wholeTrack() {
    static std::vector<int16_t> whole = [] {
        startLibrary(RATE);
        platform::virtual_host::setAudioCapture(true);
        return playWhole("\\long_180s.mp3");
    }();
    return whole;
}

void expectExactSeeksOnceMeasured(const std::vector<int16_t>& whole) {
    SoundStream* stream = FSOUND_Stream_Open("\\long_180s.mp3", STREAM_OPEN_MODE, 0, 0);
    ASSERT_NE(stream, nullptr);
    for (int wait = 0; wait < 500 && !platform::sound::isStreamMeasured(stream); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(platform::sound::isStreamMeasured(stream));
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    for (int target : {170000, 5000, 90123, 179850, 0, 123457}) expectHeardFrom(whole, stream, target);
    // Stopped, the seek waits for the next play and is just as exact.
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_SetTime(stream, 60001);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    expectHeardFrom(whole, stream, 60001);
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_Close(stream);
}

TEST(Seek, FarSeeksAreSampleExactBeforeAndAfterTheFileIsMeasured) {
    const std::vector<int16_t>& whole = wholeTrack();
    ASSERT_EQ(whole.size() / 2, size_t(180 * RATE) + size_t(100 * RATE / 1000));
    // At once after opening, the index is still being built.
    SoundStream* early = FSOUND_Stream_Open("\\long_180s.mp3", STREAM_OPEN_MODE, 0, 0);
    ASSERT_NE(early, nullptr);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, early), 0);
    expectHeardFrom(whole, early, 171234);
    FSOUND_Stream_Stop(early);
    FSOUND_Stream_Close(early);
    expectExactSeeksOnceMeasured(whole);
}

// The quick index, read from frame headers alone, numbers frames as the decoder does.
TEST(Seek, TheQuickIndexAloneSeeksJustAsExactly) {
    const std::vector<int16_t>& whole = wholeTrack();
    ASSERT_FALSE(whole.empty());
    platform::sound::useQuickSeekIndexOnly(true);
    expectExactSeeksOnceMeasured(whole);
    platform::sound::useQuickSeekIndexOnly(false);
}

TEST(Seek, TheQuickIndexAgreesWithTheDecodersScanOnEveryKindOfFile) {
    startLibrary(RATE);
    const char* files[] = {"\\cbr_3s.mp3", "\\tone_1s.mp3", "\\vbr_xing.mp3", "\\vbr_noxing.mp3",
                           "\\mono_22k.mp3", "\\long_180s.mp3", "\\gapless_a.mp3", "\\truncated.mp3"};
    for (const char* file : files) EXPECT_EQ(platform::sound::quickSeekIndexDisagreement(file), 0) << file;
    EXPECT_EQ(platform::sound::quickSeekIndexDisagreement("\\text.mp3"), -1);
}

}  // namespace
