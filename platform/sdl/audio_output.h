// The SDL host's audio outputs: one for each way of reaching the sound, behind the host's audio
// calls (platform/host.h), which audio.cpp hands to the output chosen at the start.
#pragma once

#include <memory>

#include "platform/host.h"

namespace platform::host {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual bool open(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) = 0;
    virtual void close() = 0;
    virtual bool changeRate(int rate, AudioFormat& obtained) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual bool rework(AudioRework) { return false; }
    virtual int delayFrames() { return 0; }
};

// SDL's audio, any of its drivers.
std::unique_ptr<AudioOutput> makeSdlAudioOutput();
// A stream of our own on the PulseAudio server (or PipeWire's, which speaks its protocol), with a
// long queue that changes are made in where the listener is; null when no server answers.
std::unique_ptr<AudioOutput> makePulseAudioOutput();

}  // namespace platform::host
