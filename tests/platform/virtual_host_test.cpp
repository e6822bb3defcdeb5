// The virtual host's clock and its audio output: every advance mixes exactly the frames the
// time covers, in chunks no longer than the buffer, and an idle wait passes its whole timeout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"

using namespace platform;

namespace {

struct FillLog {
    std::vector<int> chunks;
    int16_t next = 0;
};

void countingFill(void* user, int16_t* frames, int frameCount) {
    auto* log = static_cast<FillLog*>(user);
    log->chunks.push_back(frameCount);
    for (int index = 0; index < frameCount * 2; ++index) frames[index] = log->next++;
}

int totalFrames(const FillLog& log) { return std::accumulate(log.chunks.begin(), log.chunks.end(), 0); }

TEST(VirtualHostTest, AdvancesMixExactlyTheElapsedFramesInBufferSizedChunks) {
    virtual_host::setAudioFormat(44100, 2, 256);
    FillLog log;
    host::AudioFormat obtained;
    ASSERT_TRUE(host::openAudioOutput(host::AudioFormat{22050, 2, 1024}, countingFill, &log, obtained));
    EXPECT_EQ(obtained.rate, 44100);
    EXPECT_EQ(obtained.channels, 2);
    EXPECT_EQ(obtained.bufferFrames, 256);
    EXPECT_TRUE(host::audioOutputIsClocked());
    virtual_host::clearCapturedAudio();

    virtual_host::advanceClock(10);
    EXPECT_EQ(log.chunks, (std::vector<int>{256, 185}));

    // 44.1 frames a millisecond: the tenths carry over instead of getting lost.
    log.chunks.clear();
    for (int step = 0; step < 1000; ++step) host::sleep(1);
    EXPECT_EQ(totalFrames(log), 44100);

    const std::vector<int16_t>& captured = virtual_host::capturedAudio();
    ASSERT_EQ(captured.size(), size_t(441 + 44100) * 2);
    for (size_t index = 0; index < captured.size(); ++index) ASSERT_EQ(captured[index], int16_t(index));

    host::closeAudioOutput();
    log.chunks.clear();
    virtual_host::advanceClock(100);
    EXPECT_TRUE(log.chunks.empty());
    virtual_host::setAudioFormat(48000, 2, 1024);
}

TEST(VirtualHostTest, AnIdleWaitPassesItsWholeTimeout) {
    uint32_t before = host::now();
    EXPECT_FALSE(host::waitForInput(250));
    EXPECT_EQ(host::now() - before, 250u);
}

// Scheduled input arrives at its time even while the program sleeps inside a handler.
TEST(VirtualHostTest, ScheduledInputArrivesWhenTheClockReachesIt) {
    device::usePrivateRuntimeFolder();  // the window's identity stays this process's own
    resetWindows();
    static uint32_t liftedAt = 0;
    auto handler = [](Window* window, uint32_t type, uintptr_t first, intptr_t second) -> intptr_t {
        if (type == EVENT_PEN_DOWN) {
            Event up;
            while (!peekRemoveEvent(up, nullptr, EVENT_PEN_UP, EVENT_PEN_UP)) host::sleep(200);
            liftedAt = host::now();
            return 0;
        }
        return defaultHandler(window, type, first, second);
    };
    ASSERT_TRUE(registerWindowClass(WindowClass{u"Holder", handler, nullptr}));
    Window* window = createWindow(u"Holder", u"Hold", STYLE_VISIBLE, Rect{0, 0, 240, 320}, nullptr, 0);
    ASSERT_NE(window, nullptr);
    uint32_t start = host::now();
    virtual_host::schedulePointer(start + 1000, EVENT_PEN_UP, 5, 5);
    deliverPointer(EVENT_PEN_DOWN, 5, 5);
    int code = 0;
    processReadyEvents(code);
    EXPECT_EQ(liftedAt - start, 1000u);

    // An idle wait wakes for it rather than sleeping through.
    virtual_host::scheduleKey(host::now() + 300, KEY_UP);
    uint32_t before = host::now();
    EXPECT_TRUE(host::waitForInput(60000));
    EXPECT_EQ(host::now() - before, 300u);
    Event event;
    ASSERT_TRUE(peekRemoveEvent(event, window, EVENT_KEY_DOWN, EVENT_KEY_DOWN));
    EXPECT_EQ(event.first, KEY_UP);
    resetWindows();
}

}  // namespace
