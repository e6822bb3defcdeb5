// The virtual host: a real device without a window, whose clock moves only when a test or the
// program's own sleeping and waiting move it. Audio is mixed on that clock.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/draw.h"
#include "platform/host.h"
#include "platform/window.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

// Stands in for a real device by moving a millisecond counter and doing, for each move, the work
// that the time would have brought. Sleeping, waiting and a test's own calls all end in
// advanceClock, which stops at each scheduled input on the way, mixes the audio up to that moment
// and then hands the input to the window queue. The mixer calls the program's fill callback on the
// thread that moved the clock, directly or through a queue filled ahead. Audio state is shared
// under one recursive mutex; the display calls just record what was asked, for tests to read.
struct AudioOutput {
    bool open = false;
    host::AudioFill fill = nullptr;
    void* user = nullptr;
    host::AudioFormat format{48000, 2, 1024};
    bool rateFollowsRequest = false;
    int rate = 0;  // what it runs at while open
    int openings = 0;
    // Always below 1000 between mixes. At 44100 Hz one millisecond gives 44 frames and carries
    // 100, so ten single milliseconds give exactly 441 frames, the same as one step of ten.
    uint64_t carry = 0;  // rate x milliseconds not yet turned into a whole frame
    bool capture = true;
    bool paused = false;
    uint64_t fills = 0;
    std::vector<int16_t> captured;
    std::vector<int16_t> chunk;
    // A sound server's queue, when asked for: this many frames are filled ahead of what the
    // clock has played, and a rework is handed all of them.
    int queueFrames = 0;
    // Interleaved samples already filled but not yet heard, the next to be heard first. Stays
    // empty while queueFrames is 0.
    std::vector<int16_t> queued;
    host::AudioRework pendingRework = nullptr;
    uint64_t reworks = 0;
};

enum class InputKind { Pointer, Key };

// One input waiting for its moment. x and y matter for the pointer kind only; number is the handle
// that cancels it.
struct ScheduledInput {
    uint32_t at = 0;
    InputKind kind = InputKind::Pointer;
    uint32_t code = 0;  // event type or key code
    int x = 0;
    int y = 0;
    int number = 0;
};

// Wraps after 2^32 milliseconds, so times are compared by the sign of their difference, not with a
// plain less-than.
uint32_t clock = 0;
int lastScheduleNumber = 0;
std::vector<ScheduledInput> scheduled;  // in time order
virtual_host::DisplayState display;
virtual_host::SleepObserver sleepObserver = nullptr;
void* sleepObserverUser = nullptr;
AudioOutput audio;
std::recursive_mutex audioMutex;  // the fill callback runs under it, as a device's would

// A queue given up (paused, closed, another rate) goes unheard, as a server's stream does.
void dropQueue() {
    audio.queued.clear();
    if (audio.pendingRework) {
        // Taken out of the field before the call, so that the callback can't be run a second time.
        // Null and 0 frames tell it that the queue it meant to change is gone.
        host::AudioRework rework = audio.pendingRework;
        audio.pendingRework = nullptr;
        rework(audio.user, nullptr, 0);
    }
}

void runPendingRework() {
    host::AudioRework rework = audio.pendingRework;
    // Cleared before the call: a rework that asks for another from inside the callback then keeps
    // its new request for the next mix.
    audio.pendingRework = nullptr;
    if (!rework) return;
    ++audio.reworks;
    rework(audio.user, audio.queued.data(), int(audio.queued.size() / size_t(audio.format.channels)));
}

// Turns a stretch of time into frames and runs the fills for it. Time that passes while the output
// is closed leaves no fraction behind, as the return comes before the carry is touched.
void mix(uint32_t milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    if (!audio.open || !audio.fill || audio.rate <= 0) return;
    audio.carry += uint64_t(milliseconds) * uint64_t(audio.rate);
    uint64_t frames = audio.carry / 1000;
    audio.carry %= 1000;
    int channels = audio.format.channels;
    int chunkFrames = audio.format.bufferFrames > 0 ? audio.format.bufferFrames : 1024;
    if (audio.queueFrames > 0) {
        // Before the topping up, so the rework sees just the frames left from earlier mixes and
        // the new fills follow on from its result.
        runPendingRework();
        // Topped up a chunk at a time, then what the time covers is heard from its front.
        size_t wanted = (uint64_t(audio.queueFrames) + frames) * uint64_t(channels);
        // With a queue of 2048 frames, stereo, 10 ms at 48000 Hz covers 480 frames, so 5056
        // samples are wanted. Three chunks of 1024 frames give 6144; 960 are heard and 5184 stay.
        // The fills take whole chunks, so the queue may end up longer than asked.
        while (!audio.paused && audio.queued.size() < wanted) {
            audio.chunk.assign(size_t(chunkFrames) * size_t(channels), 0);
            audio.fill(audio.user, audio.chunk.data(), chunkFrames);
            ++audio.fills;
            audio.queued.insert(audio.queued.end(), audio.chunk.begin(), audio.chunk.end());
        }
        // The minimum matters while paused: nothing is topped up then, and the queue can hold less
        // than the time covers.
        size_t heard = std::min(audio.queued.size(), size_t(frames) * size_t(channels));
        std::vector<int16_t> played(audio.queued.begin(), audio.queued.begin() + std::ptrdiff_t(heard));
        audio.queued.erase(audio.queued.begin(), audio.queued.begin() + std::ptrdiff_t(heard));
        played.resize(size_t(frames) * size_t(channels), 0);  // paused: silence
        if (audio.capture) audio.captured.insert(audio.captured.end(), played.begin(), played.end());
        return;
    }
    while (frames > 0) {
        // The last piece may be short: 2400 frames are filled as 1024, 1024 and 352.
        int count = int(std::min<uint64_t>(frames, uint64_t(chunkFrames)));
        // Zeroed first, so a paused output captures silence and the capture keeps its length in
        // step with the clock.
        audio.chunk.assign(size_t(count) * size_t(channels), 0);
        if (!audio.paused) {
            audio.fill(audio.user, audio.chunk.data(), count);
            ++audio.fills;
        }
        if (audio.capture) audio.captured.insert(audio.captured.end(), audio.chunk.begin(), audio.chunk.end());
        frames -= uint64_t(count);
    }
}

int schedule(ScheduledInput input) {
    input.number = ++lastScheduleNumber;
    // upper_bound puts an input after those already due at the same time, so equal times are
    // delivered in the order they were scheduled.
    auto place = std::upper_bound(scheduled.begin(), scheduled.end(), input, [](const ScheduledInput& a, const ScheduledInput& b) {
        return int32_t(a.at - b.at) < 0;
    });
    scheduled.insert(place, input);
    return input.number;
}

// The first scheduled input due by `limit`, if any.
bool scheduledBy(uint32_t limit) { return !scheduled.empty() && int32_t(scheduled.front().at - limit) <= 0; }

void deliverNext() {
    // A copy, because the erase ends the life of the front element. The deliver functions only
    // queue an event; the window's handler runs later, when the program takes it.
    ScheduledInput input = scheduled.front();
    scheduled.erase(scheduled.begin());
    if (input.kind == InputKind::Key) {
        deliverKey(input.code);
    } else {
        deliverPointer(input.code, input.x, input.y);
    }
}

}  // namespace

namespace host {

uint32_t now() { return clock; }

// The SDL host presents before it sleeps: what the screen shows during the sleep is kept.
void sleep(uint32_t milliseconds) {
    const uint32_t* pixels = framebuffer();
    // The picture is kept before the observer runs, so the observer can read this frame in
    // displayState, and before the clock moves.
    display.shownWhileAsleep.assign(pixels, pixels + DISPLAY_WIDTH * DISPLAY_HEIGHT);
    if (sleepObserver) sleepObserver(sleepObserverUser);
    virtual_host::advanceClock(milliseconds);
}

// Input comes straight from the test (deliverPointer and the like), so there is nothing to
// wait for but time: the whole timeout passes unless something is already queued.
bool waitForInput(uint32_t timeoutMs) {
    // Counted even when the call returns at once.
    ++display.waitCount;
    if (hasQueuedEvents()) return true;
    uint32_t limit = clock + timeoutMs;
    if (scheduledBy(limit)) {
        uint32_t at = scheduled.front().at;
        // An input already overdue advances by 0, which still delivers it. With the clock at 100,
        // a timeout of 60 and an input at 130, the clock stops at 130 and the answer is true.
        virtual_host::advanceClock(int32_t(at - clock) > 0 ? at - clock : 0);  // delivers it
        return true;
    }
    virtual_host::advanceClock(timeoutMs);
    return false;
}

void showDisplay() {
    display.visible = true;
    ++display.showCount;
}

void hideDisplay() {
    display.visible = false;
    ++display.hideCount;
}

void raiseDisplay() { ++display.raiseCount; }

void setDisplayTitle(const std::string& titleUtf8) { display.title = titleUtf8; }

void setDisplayIcon(const uint32_t*, const uint8_t*, int width, int height) {
    display.iconWidth = width;
    display.iconHeight = height;
}

namespace {
// With a format of 48000 Hz, a request for 44100 gets 48000, or 44100 when the rate follows
// requests. A format rate of 0 or less is passed on as it is, and mix then does nothing.
int rateGranted(int asked) {
    return audio.rateFollowsRequest && asked > 0 && audio.format.rate > 0 ? asked : audio.format.rate;
}
}  // namespace

// Only the rate of the wanted format is looked at; channels and buffer size come from
// setAudioFormat. The caller must work with what `obtained` says. A null fill is refused and
// leaves the state as it was.
bool openAudioOutput(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    if (!fill) return false;
    audio.open = true;
    audio.paused = false;
    audio.fill = fill;
    audio.user = user;
    audio.carry = 0;
    audio.rate = rateGranted(wanted.rate);
    ++audio.openings;
    obtained = audio.format;
    obtained.rate = audio.rate;
    return true;
}

bool changeAudioOutputRate(int rate, AudioFormat& obtained) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    if (!audio.open || audio.format.rate <= 0) return false;
    audio.rate = rateGranted(rate);
    // The output stays paused after the change until resumeAudioOutput, and keeps its fill
    // callback and user pointer.
    audio.paused = true;
    dropQueue();
    // The carry was counted in the old rate and would be a wrong fraction at the new one.
    audio.carry = 0;
    ++audio.openings;
    obtained = audio.format;
    obtained.rate = audio.rate;
    return true;
}

void closeAudioOutput() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    // Must come before user is cleared, as a pending rework is called with it.
    dropQueue();
    audio.open = false;
    audio.fill = nullptr;
    audio.user = nullptr;
    audio.rate = 0;
}

bool audioOutputIsClocked() { return true; }
void pauseAudioOutput() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.paused = true;
    dropQueue();
}

void resumeAudioOutput() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.paused = false;
}
// Only notes the request: the callback runs at the start of the next mix, or with null when the
// queue is dropped first. One request is held, and a later one takes its place. False means that
// there is nothing queued to rework, and the callback won't be called.
bool reworkAudioOutput(AudioRework rework) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    if (audio.queueFrames <= 0 || !audio.open || audio.paused || audio.queued.empty()) return false;
    audio.pendingRework = rework;
    return true;
}

// Frames filled but not yet heard, so 0 when no queue is in use. The maximum keeps a format with
// no channels from dividing by zero.
int audioOutputDelayFrames() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return int(audio.queued.size() / size_t(std::max(audio.format.channels, 1)));
}
// The mutex is recursive, so a thread holding this lock can still call the other audio functions.
// Each lock needs its unlock on the same thread.
void lockAudioOutput() { audioMutex.lock(); }
void unlockAudioOutput() { audioMutex.unlock(); }

// No box to show: what the screen showed when it was asked for is kept for tests.
bool showMessageBox(const std::string&, const std::string&) {
    display.screenAtMessageBox.assign(framebuffer(), framebuffer() + DISPLAY_WIDTH * DISPLAY_HEIGHT);
    return false;
}

void keepAwake() { ++display.keepAwakeCount; }

bool displayMissing() { return false; }

}  // namespace host

namespace virtual_host {

// Splits the step at each input. From 100, an advance of 50 with an input at 120 mixes 20 ms,
// delivers, then mixes 30 ms, so audio before the input is filled before it arrives.
void advanceClock(uint32_t milliseconds) {
    uint32_t target = clock + milliseconds;
    while (scheduledBy(target)) {
        uint32_t at = scheduled.front().at;
        if (int32_t(at - clock) > 0) {
            uint32_t step = at - clock;
            // Set before mixing, so a fill callback that asks for the time reads the end of the
            // step.
            clock = at;
            mix(step);
        }
        deliverNext();
    }
    uint32_t rest = target - clock;
    clock = target;
    mix(rest);
}

// Delivers nothing by itself: inputs that the jump passes arrive at the next advance or wait.
void setClock(uint32_t milliseconds) { clock = milliseconds; }

int schedulePointer(uint32_t at, uint32_t eventType, int x, int y) { return schedule(ScheduledInput{at, InputKind::Pointer, eventType, x, y}); }
int scheduleKey(uint32_t at, uint32_t keyCode) { return schedule(ScheduledInput{at, InputKind::Key, keyCode, 0, 0}); }

bool cancelScheduledInput(int number) {
    auto found = std::find_if(scheduled.begin(), scheduled.end(), [number](const ScheduledInput& input) { return input.number == number; });
    if (found == scheduled.end()) return false;
    scheduled.erase(found);
    return true;
}
void clearScheduledInput() { scheduled.clear(); }

const DisplayState& displayState() { return display; }
// Also removes the sleep observer. The clock, scheduled inputs and audio are left alone.
void resetDisplayState() {
    display = DisplayState{};
    sleepObserver = nullptr;
    sleepObserverUser = nullptr;
}

void setSleepObserver(SleepObserver observer, void* user) {
    sleepObserver = observer;
    sleepObserverUser = user;
}

// An output already open keeps its running rate until it is opened again or its rate is changed.
void setAudioFormat(int rate, int channels, int bufferFrames) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.format = host::AudioFormat{rate, channels, bufferFrames};
}

void setAudioQueue(int frames) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.queueFrames = std::max(frames, 0);
    // What was filled under the old length is discarded, and a rework waiting for it is told so.
    dropQueue();
}

uint64_t audioReworks() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.reworks;
}

void setAudioRateFollowsRequest(bool follows) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.rateFollowsRequest = follows;
}

int audioOutputRate() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.open ? audio.rate : 0;
}

int audioOutputOpenings() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.openings;
}

// Also true after a rate change, until the output is resumed.
bool audioOutputPaused() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.paused;
}

uint64_t audioFills() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.fills;
}

bool audioOutputOpen() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return audio.open;
}

const std::vector<int16_t>& capturedAudio() { return audio.captured; }

void clearCapturedAudio() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.captured.clear();
}

void setAudioCapture(bool enabled) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    audio.capture = enabled;
}

bool writeFramebufferPng(const std::string& path) {
    return writePng(path, framebuffer(), DISPLAY_WIDTH, DISPLAY_HEIGHT);
}

}  // namespace virtual_host

}  // namespace platform
