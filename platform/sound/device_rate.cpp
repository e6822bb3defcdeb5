// The rate the device runs at: the music's own. The device is opened again at the rate of the
// stream that starts it, so that the sound server or the card gets the samples as the file
// holds them; streams are resampled only where the device insists on another rate, or where
// one follows another that ended on its own (the join stays gapless at the open rate until the
// device is next idle). A stream started over a cut by hand keeps the open rate too: opening
// the device again would cut the fade and delay the start.
#include <algorithm>

#include "platform/host.h"
#include "platform/sound/sound_internal.h"

namespace platform::sound {

namespace {

constexpr int MAX_QUEUE_WALK = 64;

bool musicPlays() {
    Library& sound = library();
    if (sound.musicFollows.load()) return true;
    for (int channel = 0; channel < sound.maxChannels; ++channel) {
        if (sound.channels[channel].load()) return true;
    }
    return false;
}

// A stream was just cut by hand, and its fade is still to be heard: in a tail of the library's
// own, or in what the output holds (the next stream to start fades in over it).
bool cutFading() {
    Library& sound = library();
    if (sound.fadeInNext.load()) return true;
    for (Tail& tail : sound.tails) {
        if (tail.state.load(std::memory_order_acquire) == EFFECT_READY) return true;
    }
    return false;
}

// A click still playing goes on at its pitch: its rest, taken to the new rate.
void carryEffects(int fromRate, int toRate) {
    for (Effect& effect : library().effects) {
        if (effect.state.load(std::memory_order_acquire) != EFFECT_READY) continue;
        size_t rest = effect.samples.size() - effect.position;
        std::vector<int16_t> converted(rest * size_t(toRate) / size_t(fromRate));
        for (size_t i = 0; i < converted.size(); ++i)
            converted[i] = effect.samples[effect.position + i * size_t(fromRate) / size_t(toRate)];
        effect.samples = std::move(converted);
        effect.position = 0;
    }
}

// The device opened again at `rate`, with the library's own figures for it. On the program's
// thread, with no stream on a channel (so no fill waits for one).
void openDeviceAt(int rate) {
    Library& sound = library();
    std::lock_guard<std::mutex> hold(sound.deviceLock);
    host::AudioFormat obtained;
    bool changed = host::changeAudioOutputRate(rate, obtained);
    if (changed && obtained.rate > 0 && obtained.rate != sound.deviceRate) {
        // Paused: no fill runs while the figures change.
        for (Tail& tail : sound.tails) tail.state.store(EFFECT_DONE, std::memory_order_release);
        carryEffects(sound.deviceRate, obtained.rate);
        if (obtained.bufferFrames > 0) sound.bufferFrames = obtained.bufferFrames;
        sound.fadeFrames = std::clamp(obtained.rate * FADE_MILLISECONDS / 1000, 1, MAX_FADE_FRAMES);
        sound.deviceRate = obtained.rate;
    }
    if (changed && obtained.rate != rate) sound.deviceInsists = true;
    // Paused by the change (or for idleness before it): the start resumes it.
    sound.devicePaused = true;
}

}  // namespace

int outputRateForNewStream(int sourceRate) {
    Library& sound = library();
    return musicPlays() || sound.deviceInsists ? sound.deviceRate : sourceRate;
}

void retargetStream(SoundStream* stream, int rate) {
    if (stream->outputRate.load() == rate || !stream->decoder) return;
    std::lock_guard<std::mutex> hold(stream->positionLock);
    int64_t here = stream->heardBase;
    if (stream->heardRate > 0) here += stream->heardDevice * stream->sourceRate / stream->heardRate;
    if (stream->ended.load()) here = stream->lengthFrames.load();
    stream->outputRate.store(rate);
    // Off its channel (or queued and waiting) the ring has no reader: what was decoded at the
    // old rate goes, and the decoder starts again where the stream stands.
    stream->ring.consumed.store(stream->ring.written.load(std::memory_order_acquire));
    stream->chunkOffset = 0;
    stream->seekTarget.store(here);
    stream->epoch.fetch_add(1, std::memory_order_release);
    stream->heardBase = here;
    stream->heardDevice = 0;
    stream->heardRate = rate;
    wakeDecoder(stream);
}

void settleRateFor(SoundStream* stream) {
    Library& sound = library();
    if (stream->sourceRate != sound.deviceRate && !musicPlays() && !cutFading())
        openDeviceAt(stream->sourceRate);
    retargetStream(stream, sound.deviceRate);
    retargetQueuedAfter(stream, sound.deviceRate);
}

void retargetQueuedAfter(SoundStream* stream, int rate) {
    // Bounded: a queue that comes round to itself is walked once.
    SoundStream* next = stream->follower.load();
    for (int step = 0; next && next != stream && step < MAX_QUEUE_WALK; ++step, next = next->follower.load()) {
        if (next->channel.load() < 0) retargetStream(next, rate);
    }
}

}  // namespace platform::sound
