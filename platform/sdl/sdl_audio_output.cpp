// SDL audio as the host's output: signed 16-bit stereo at the rate the library asks (the
// music's own), which SDL may change where the device insists on another; then the library
// resamples, once.
//
// A device given up (idle, or opened again at another rate) is closed on a thread of its own:
// SDL's PulseAudio driver takes up to two seconds to close one, and the start that follows
// must not wait for it. Until it is gone it plays silence. A driver that opens one device at a
// time (a card's own, the dummy) is given the next once the last has closed.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sdl/audio_output.h"

namespace platform::host {

namespace {

constexpr int FALLBACK_RATE = 48000;
constexpr int OUTPUT_CHANNELS = 2;
constexpr int DEFAULT_BUFFER_FRAMES = 1024;
constexpr auto CLOSE_WAIT = std::chrono::seconds(5);

struct SdlDevice {
    bool subsystemReady = false;
    SDL_AudioDeviceID device = 0;
    // Each device opened gets the next number as its callback's user data; only the one whose
    // number is live mixes.
    std::atomic<uintptr_t> live{0};
    uintptr_t opened = 0;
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
SdlDevice output;
std::atomic<int> devicesClosing{0};

void fillFromDevice(void* number, Uint8* stream, int length) {
    if (reinterpret_cast<uintptr_t>(number) != output.live.load(std::memory_order_acquire)) {
        SDL_memset(stream, 0, size_t(length));
        return;
    }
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

// Opens a device for `wanted`, paused, as the live one.
SDL_AudioDeviceID openDevice(SDL_AudioSpec wanted, SDL_AudioSpec& granted, int allowedChanges) {
    uintptr_t number = ++output.opened;
    wanted.callback = fillFromDevice;
    wanted.userdata = reinterpret_cast<void*>(number);
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowedChanges);
    if (device == 0 && devicesClosing.load() > 0) {
        auto deadline = std::chrono::steady_clock::now() + CLOSE_WAIT;
        while (devicesClosing.load() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowedChanges);
    }
    if (device != 0) output.live.store(number, std::memory_order_release);
    return device;
}

// No fill reaches the program from the device once this returns; it closes in the background.
void retireDevice() {
    if (output.device == 0) return;
    SDL_LockAudioDevice(output.device);  // waits out a fill that is running
    output.live.store(0, std::memory_order_release);
    SDL_UnlockAudioDevice(output.device);
    SDL_AudioDeviceID device = output.device;
    output.device = 0;
    devicesClosing.fetch_add(1);
    std::thread([device] {
        SDL_CloseAudioDevice(device);
        devicesClosing.fetch_sub(1);
    }).detach();
}

void noteGranted(const SDL_AudioSpec& granted, AudioFormat& obtained) {
    output.granted = granted;
    obtained.rate = granted.freq;
    obtained.channels = granted.channels;
    obtained.bufferFrames = granted.samples;
}

void closeOutput();

bool openOutput(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) {
    if (!fill) return false;
    closeOutput();
    if (!output.subsystemReady) output.subsystemReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!output.subsystemReady) return false;

    SDL_AudioSpec desired{};
    desired.freq = wanted.rate > 0 ? wanted.rate : deviceRate();
    desired.format = AUDIO_S16SYS;
    desired.channels = OUTPUT_CHANNELS;
    desired.samples = Uint16(wanted.bufferFrames > 0 && wanted.bufferFrames <= 8192 ? wanted.bufferFrames : DEFAULT_BUFFER_FRAMES);
    SDL_AudioSpec granted{};
    output.fill = fill;
    output.user = user;
    output.channels = OUTPUT_CHANNELS;
    output.device = openDevice(desired, granted, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output.device == 0) {
        output.fill = nullptr;
        output.user = nullptr;
        return false;
    }
    noteGranted(granted, obtained);
    const char* driver = SDL_GetCurrentAudioDriver();
    output.closesWhenIdle = !driver || SDL_strcmp(driver, "disk") != 0;
    output.keepsRate = !output.closesWhenIdle;
    output.closedForIdle = false;
    SDL_PauseAudioDevice(output.device, 0);
    return true;
}

void closeOutput() {
    output.closedForIdle = false;
    if (output.device == 0) return;
    output.live.store(0, std::memory_order_release);
    SDL_CloseAudioDevice(output.device);  // waits for a running callback
    output.device = 0;
    output.fill = nullptr;
    output.user = nullptr;
}

bool changeOutputRate(int rate, AudioFormat& obtained) {
    if (output.keepsRate || !output.fill || rate <= 0) return false;
    if (output.device == 0 && !output.closedForIdle) return false;
    retireDevice();
    SDL_AudioSpec wanted = output.granted;
    wanted.freq = rate;
    SDL_AudioSpec granted{};
    output.device = openDevice(wanted, granted, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (output.device == 0) {
        // The old format, then, if the device is there at all.
        output.device = openDevice(output.granted, granted, 0);
        output.closedForIdle = output.device == 0;
        noteGranted(output.granted, obtained);
        return false;
    }
    output.closedForIdle = false;
    noteGranted(granted, obtained);
    return true;
}

void pauseOutput() {
    if (output.device == 0) return;
    if (!output.closesWhenIdle) {
        SDL_PauseAudioDevice(output.device, 1);
        return;
    }
    retireDevice();
    output.closedForIdle = true;
}

void resumeOutput() {
    if (output.closedForIdle) {
        // The same format as granted at first, converted by SDL if the device now differs.
        SDL_AudioSpec granted{};
        output.device = openDevice(output.granted, granted, 0);
        output.closedForIdle = output.device == 0;
    }
    if (output.device != 0) SDL_PauseAudioDevice(output.device, 0);
}

void lockOutput() {
    if (output.device != 0) SDL_LockAudioDevice(output.device);
}

void unlockOutput() {
    if (output.device != 0) SDL_UnlockAudioDevice(output.device);
}

class SdlAudioOutput : public AudioOutput {
public:
    bool open(const AudioFormat& wanted, AudioFill fill, void* user, AudioFormat& obtained) override {
        return openOutput(wanted, fill, user, obtained);
    }
    void close() override { closeOutput(); }
    bool changeRate(int rate, AudioFormat& obtained) override { return changeOutputRate(rate, obtained); }
    void pause() override { pauseOutput(); }
    void resume() override { resumeOutput(); }
    void lock() override { lockOutput(); }
    void unlock() override { unlockOutput(); }
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

}  // namespace platform::host
