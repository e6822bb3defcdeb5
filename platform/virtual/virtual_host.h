// The virtual host's test interface: its clock, what it did to the display, the audio it
// mixed, and pictures of the framebuffer.
//
// The clock moves only when told: by advanceClock, by host::sleep, and by waitForInput, which
// with nothing queued moves it by the whole timeout (so an event loop runs on virtual time).
// Every move of the clock mixes exactly the audio frames that the time covers, on the thread
// that moved it, and appends them to the capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::virtual_host {

void advanceClock(uint32_t milliseconds);
void setClock(uint32_t milliseconds);  // no audio is mixed for the jump

// Input that arrives when the clock reaches `at`, whoever moves it: a test's advance or the
// program's own sleep inside a handler (a stylus lifted while the program loops). Delivered on
// the thread that moves the clock, in time order; waitForInput wakes for it. Each answers a
// number for cancelling.
int schedulePointer(uint32_t at, uint32_t eventType, int x, int y);
int scheduleKey(uint32_t at, uint32_t keyCode);
// False when it was delivered already (or never scheduled).
bool cancelScheduledInput(int number);
void clearScheduledInput();

struct DisplayState {
    bool visible = false;
    int showCount = 0;   // showDisplay calls
    int hideCount = 0;
    int raiseCount = 0;
    std::vector<uint32_t> shownWhileAsleep;  // the framebuffer as the last sleep began
    std::string title;   // UTF-8
    int iconWidth = 0;
    int iconHeight = 0;
    int waitCount = 0;   // waitForInput calls
    int keepAwakeCount = 0;  // keepAwake calls
    std::vector<uint32_t> screenAtMessageBox;  // the framebuffer when the last message box was asked for
};
const DisplayState& displayState();
void resetDisplayState();
// Called at every sleep of the program, when the framebuffer has been kept as shown (the SDL
// host presents there), so a test can see each frame of an animation; null stops it.
using SleepObserver = void (*)(void* user);
void setSleepObserver(SleepObserver observer, void* user);

// The format openAudioOutput answers from now on (default 48000 Hz, stereo, 1024 frames).
void setAudioFormat(int rate, int channels, int bufferFrames);
// Whether the device takes the rate it is asked for (a sound server does), or insists on the
// format's (the default: a card of one rate).
void setAudioRateFollowsRequest(bool follows);
// A sound server's queue of `frames` (0, the default: none, a card's period at a time): the
// fills run that far ahead of what the clock plays, the capture is what the clock played, and
// the output reworks its queue when asked (the whole of it: the listener is at its front).
void setAudioQueue(int frames);
uint64_t audioReworks();  // reworks run since the program started
int audioOutputRate();  // the rate the output runs at now (0 when closed)
int audioOutputOpenings();  // times the output was opened, at the start or at another rate
bool audioOutputOpen();
bool audioOutputPaused();
uint64_t audioFills();  // fill callbacks run since the program started (none while paused)
// Interleaved samples mixed since the last clear.
const std::vector<int16_t>& capturedAudio();
void clearCapturedAudio();
// Off: the fill callback still runs on time but the samples are dropped (long runs).
void setAudioCapture(bool enabled);

// Writes the framebuffer (or any 0x00RRGGBB pixels) as an uncompressed PNG; false when the
// file can't be written.
bool writeFramebufferPng(const std::string& path);
bool writePng(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace platform::virtual_host
