// The host: what the platform needs from the machine it runs on. Two hosts implement it and
// one is chosen at link time: platform/sdl (the real programs) and platform/virtual (tests and
// benchmarks, with a virtual clock).
#pragma once

#include <cstdint>
#include <string>

namespace platform::host {

uint32_t now();                  // milliseconds, wrapping
void sleep(uint32_t milliseconds);  // the SDL host presents first; the virtual host advances its clock

// Presents the framebuffer if it changed, then waits up to timeoutMs for input, handing what
// arrives to the platform (pointer, keys, quit requests). Answers whether anything arrived.
bool waitForInput(uint32_t timeoutMs);
// Optional (weak: callers check that it is defined). Any thread: ends the program thread's
// waitForInput early, the one in progress or else the next, so that an event posted from another
// thread (or input that a service's own thread saw) is taken at once. In a host without it such
// an event waits for the next input or timer.
__attribute__((weak)) void interruptWait();

// The display window.
void showDisplay();
void hideDisplay();
void raiseDisplay();
void setDisplayTitle(const std::string& titleUtf8);
// 0x00RRGGBB pixels with a separate alpha mask row by row (alpha 0 transparent).
void setDisplayIcon(const uint32_t* pixels, const uint8_t* alpha, int width, int height);
// Whether the host looked for a display and found none: nobody could see or use the program.
bool displayMissing();

// Audio output. The fill callback writes interleaved signed 16-bit frames; on the SDL host it
// runs on the device's thread and must not block long; on the virtual host it runs on the
// thread that advances the clock, and may wait for decoders (audioOutputIsClocked).
using AudioFill = void (*)(void* user, int16_t* frames, int frameCount);
struct AudioFormat {
    int rate = 0;
    int channels = 0;
    int bufferFrames = 0;
};
// Opens at `wanted.rate` (0: the device's own), which a device that insists on its own may
// change: `obtained` says what it runs at. It runs at once.
bool openAudioOutput(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained);
void closeAudioOutput();
// Opens the output again at another rate, the rest of its format and its fill as before, and
// leaves it paused (resumeAudioOutput starts it once the caller is ready for the new rate);
// `obtained` says what it now runs at (a device may insist on its own). False where it can't
// be opened at another rate: the disk driver (which would empty its file) is left as it was,
// a device that refused it paused at its old format. Not while a fill may run into the
// caller's locks.
bool changeAudioOutputRate(int rate, AudioFormat& obtained);
bool audioOutputIsClocked();
// A paused output calls no fill and costs no wakes (a device plays silence); it starts paused
// in no host. Any thread but the fill's own.
void pauseAudioOutput();
void resumeAudioOutput();
// Holds the device callback off while the caller changes what it reads; keep it short.
void lockAudioOutput();
void unlockAudioOutput();

// An output that keeps a long queue ahead of the listener (a sound server's stream) hands it
// back to be changed where the listener is, rather than after what it holds. Asked with the
// output locked, right after the change: answers true when `rework` will be called, on the
// output's thread, before the next fill, with the frames from a little after the listener's
// point to the end of the queue (possibly none); what it leaves in them replaces them there,
// and the fills go on after them. False where the output holds no such queue: then what the
// next fills mix is the change.
using AudioRework = void (*)(void* user, int16_t* frames, int frameCount);
bool reworkAudioOutput(AudioRework rework);
// Frames mixed but not yet heard: what the output holds beyond the listener's point.
int audioOutputDelayFrames();

// A modal message box with one OK button, centred on the display window. False when there is no
// display, or the ordered quit was asked for already (the caller then writes to standard error).
// A quit asked for while it shows (close button, SIGINT, SIGTERM) ends it and goes on as usual.
bool showMessageBox(const std::string& captionUtf8, const std::string& textUtf8);

// Keeps the desktop from blanking or suspending for a while (about a minute from the last call).
void keepAwake();

}  // namespace platform::host

namespace platform {
// What a host hands to the platform. Points are display pixels.
void deliverPointer(uint32_t eventType, int x, int y);
void deliverKey(uint32_t keyCode);
void deliverKeyUp(uint32_t keyCode);  // the release of a key whose press was delivered
void deliverCharacter(char32_t character);  // a typed printable character, to the focused window
// Notches of the mouse's scroll wheel, positive toward the user; fractions (smooth scrolling)
// add up until they make a whole notch, which goes to the display window.
void deliverWheel(double notches);
void deliverQuitRequest();  // the close button, SIGINT, SIGTERM
}  // namespace platform
