// The SDL host's audio calls, handed to the output chosen when the output is first opened: our
// own stream on a PulseAudio server where SDL would play through one (its long queue costs the
// server and the program far fewer wakes, and changes are still heard at once), SDL's audio
// otherwise.
#include <cstdlib>
#include <cstring>

#include "platform/sdl/audio_output.h"

namespace platform::host {

namespace {

// Never destroyed: the sound library's threads may still fill it as the program ends.
AudioOutput* output = nullptr;

// SDL tries PulseAudio first when no driver is named.
bool pulseWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0;
}

AudioOutput& chosen() {
    if (!output && pulseWanted()) output = makePulseAudioOutput().release();
    if (!output) output = makeSdlAudioOutput().release();
    return *output;
}

}  // namespace

bool openAudioOutput(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) {
    if (chosen().open(wanted, fill, user, obtained)) return true;
    if (pulseWanted()) {
        // A server that took the connection but no stream: SDL may still reach a card.
        delete output;
        output = makeSdlAudioOutput().release();
        return output->open(wanted, fill, user, obtained);
    }
    return false;
}

void closeAudioOutput() { chosen().close(); }

bool changeAudioOutputRate(int rate, AudioFormat& obtained) { return chosen().changeRate(rate, obtained); }

bool audioOutputIsClocked() { return false; }

void pauseAudioOutput() { chosen().pause(); }

void resumeAudioOutput() { chosen().resume(); }

void lockAudioOutput() { chosen().lock(); }

void unlockAudioOutput() { chosen().unlock(); }

bool reworkAudioOutput(AudioRework rework) { return chosen().rework(rework); }

int audioOutputDelayFrames() { return chosen().delayFrames(); }

}  // namespace platform::host
