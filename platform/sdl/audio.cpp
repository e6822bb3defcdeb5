// SDL audio as the host's output: signed 16-bit stereo at the rate the library asks (the
// music's own), which SDL may change where the device insists on another; then the library
// resamples, once.
#include <SDL.h>

#include "platform/host.h"

namespace platform::host {

namespace {

constexpr int FALLBACK_RATE = 48000;
constexpr int OUTPUT_CHANNELS = 2;
constexpr int DEFAULT_BUFFER_FRAMES = 1024;

struct AudioOutput {
    bool subsystemReady = false;
    SDL_AudioDeviceID device = 0;
    AudioFill fill = nullptr;
    void* user = nullptr;
    int channels = OUTPUT_CHANNELS;
    SDL_AudioSpec granted{};
    // Paused for idleness, a device is closed: SDL's thread would otherwise still wake every
    // period to play silence. Not the disk driver's: reopening it would empty its file.
    bool closesWhenIdle = false;
    bool closedForIdle = false;
    // Opened again at another rate, the disk driver would empty its file: it keeps its first.
    bool keepsRate = false;
};
AudioOutput output;

void fillFromDevice(void*, Uint8* stream, int length) {
    int frames = length / int(sizeof(int16_t) * size_t(output.channels));
    output.fill(output.user, reinterpret_cast<int16_t*>(stream), frames);
}

// The default device's own rate where the driver tells it; disk and dummy drivers don't.
int deviceRate() {
    SDL_AudioSpec spec;
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        SDL_free(name);
        if (spec.freq > 0) return spec.freq;
    }
    return FALLBACK_RATE;
}

}  // namespace

bool openAudioOutput(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) {
    if (!fill) return false;
    closeAudioOutput();
    if (!output.subsystemReady) output.subsystemReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!output.subsystemReady) return false;

    SDL_AudioSpec desired{};
    desired.freq = wanted.rate > 0 ? wanted.rate : deviceRate();
    desired.format = AUDIO_S16SYS;
    desired.channels = OUTPUT_CHANNELS;
    desired.samples = Uint16(wanted.bufferFrames > 0 && wanted.bufferFrames <= 8192 ? wanted.bufferFrames : DEFAULT_BUFFER_FRAMES);
    desired.callback = fillFromDevice;
    SDL_AudioSpec granted{};
    output.fill = fill;
    output.user = user;
    output.channels = OUTPUT_CHANNELS;
    output.device = SDL_OpenAudioDevice(nullptr, 0, &desired, &granted, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output.device == 0) {
        output.fill = nullptr;
        output.user = nullptr;
        return false;
    }
    obtained.rate = granted.freq;
    obtained.channels = granted.channels;
    obtained.bufferFrames = granted.samples;
    output.granted = granted;
    const char* driver = SDL_GetCurrentAudioDriver();
    output.closesWhenIdle = !driver || SDL_strcmp(driver, "disk") != 0;
    output.keepsRate = !output.closesWhenIdle;
    output.closedForIdle = false;
    SDL_PauseAudioDevice(output.device, 0);
    return true;
}

void closeAudioOutput() {
    output.closedForIdle = false;
    if (output.device == 0) return;
    SDL_CloseAudioDevice(output.device);  // waits for a running callback
    output.device = 0;
    output.fill = nullptr;
    output.user = nullptr;
}

bool audioOutputIsClocked() { return false; }

void pauseAudioOutput() {
    if (output.device == 0) return;
    if (!output.closesWhenIdle) {
        SDL_PauseAudioDevice(output.device, 1);
        return;
    }
    SDL_CloseAudioDevice(output.device);  // waits for a running callback
    output.device = 0;
    output.closedForIdle = true;
}

void resumeAudioOutput() {
    if (output.closedForIdle) {
        // The same format as granted at first, converted by SDL if the device now differs.
        SDL_AudioSpec wanted = output.granted;
        wanted.callback = fillFromDevice;
        SDL_AudioSpec granted{};
        output.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
        output.closedForIdle = output.device == 0;
    }
    if (output.device != 0) SDL_PauseAudioDevice(output.device, 0);
}

bool changeAudioOutputRate(int rate, AudioFormat& obtained) {
    if (output.keepsRate || !output.fill || rate <= 0) return false;
    if (output.device == 0 && !output.closedForIdle) return false;
    if (output.device != 0) SDL_CloseAudioDevice(output.device);  // waits for a running callback
    output.device = 0;
    SDL_AudioSpec wanted = output.granted;
    wanted.freq = rate;
    wanted.callback = fillFromDevice;
    SDL_AudioSpec granted{};
    // Opened paused: the caller starts it once it is ready for the new rate.
    output.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output.device == 0) {
        wanted = output.granted;
        wanted.callback = fillFromDevice;
        output.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
        output.closedForIdle = output.device == 0;
        obtained.rate = output.granted.freq;
        obtained.channels = output.granted.channels;
        obtained.bufferFrames = output.granted.samples;
        return false;
    }
    output.closedForIdle = false;
    output.granted = granted;
    obtained.rate = granted.freq;
    obtained.channels = granted.channels;
    obtained.bufferFrames = granted.samples;
    return true;
}

void lockAudioOutput() {
    if (output.device != 0) SDL_LockAudioDevice(output.device);
}

void unlockAudioOutput() {
    if (output.device != 0) SDL_UnlockAudioDevice(output.device);
}

}  // namespace platform::host
