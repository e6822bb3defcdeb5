// The output device is paused once nothing has played for half a second (no fill, no wake)
// and resumed at once by a stream or the click.
#include <chrono>
#include <thread>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;
using platform::virtual_host::audioFills;
using platform::virtual_host::audioOutputPaused;

namespace {

// The pause is made on the library's own thread: give it time, however loaded the machine.
bool becomesPaused() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!audioOutputPaused() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return audioOutputPaused();
}

double heardLevel() {
    std::vector<int16_t> heard = takeCapture();
    return rms(leftChannel(heard, 0, heard.size() / 2));
}

TEST(DeviceIdle, PausedAfterHalfASecondOfNothingAndResumedByAStreamOrTheClick) {
    startLibrary();
    platform::virtual_host::setAudioCapture(true);
    SoundStream* stream = FSOUND_Stream_Open("\\long_180s.mp3", STREAM_OPEN_MODE, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(300);
    EXPECT_FALSE(audioOutputPaused());
    FSOUND_Stream_Stop(stream);
    advanceClock(400);  // under half a second idle: still running
    EXPECT_FALSE(audioOutputPaused());
    advanceClock(200);
    ASSERT_TRUE(becomesPaused());
    uint64_t fills = audioFills();
    advanceClock(3000);
    EXPECT_EQ(audioFills(), fills) << "a paused device still fills";

    takeCapture();
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    EXPECT_FALSE(audioOutputPaused());
    advanceClock(200);
    EXPECT_GT(heardLevel(), 1000.0) << "the resumed stream is not heard";
    FSOUND_Stream_Stop(stream);
    advanceClock(1000);
    ASSERT_TRUE(becomesPaused());

    takeCapture();
    const uint8_t click[] = {128, 255, 0, 255, 0, 255, 0, 128};
    ASSERT_TRUE(platform::sound::playEffect(click, sizeof click, 8000, 8));
    EXPECT_FALSE(audioOutputPaused());
    advanceClock(50);
    EXPECT_GT(heardLevel(), 10.0) << "the click is not heard";
    FSOUND_Stream_Close(stream);
}

}  // namespace
