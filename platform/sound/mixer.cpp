// The mixer: the output device's fill callback. It reads only the streams' rings and the
// effect slots, never a file or a decoder. When a stream ends it raises the end callback at
// once and, if someone may answer by starting the next stream, waits a bounded moment for it
// so that one track follows the other without a gap. On a clocked output (the virtual host)
// it may also wait for decoders, which makes what is heard independent of thread timing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host.h"
#include "platform/sound/sound_internal.h"
#include "platform/sound/vector_clones.h"

namespace platform::sound {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BLOCK_FRAMES = 512;
constexpr uint32_t REFILL_CHUNKS = CHUNK_COUNT / 4;
// The answer to an end may take this long on a clocked output before silence is mixed;
// there is no device to starve, only a test thread to wait for.
constexpr auto CLOCKED_ANSWER_WAIT = std::chrono::milliseconds(1000);
// A clocked output waits this long for a decoder that has fallen behind.
constexpr auto CLOCKED_DATA_WAIT = std::chrono::seconds(10);
// On a real device the wait keeps half of the buffer's cover, and never more than this.
constexpr auto DEVICE_ANSWER_WAIT = std::chrono::milliseconds(100);

// The mixer's inner loops, vectorised by request (omp simd, whatever the optimisation level),
// in wider vectors where the processor has them.
SOUND_VECTOR_CLONES void addScaled(float* into, const int16_t* samples, int count, float gain) {
#pragma omp simd
    for (int i = 0; i < count; ++i) into[i] += float(samples[i]) * gain;
}

// Rounds half away from zero; a whole number (any stream at full volume) passes exactly. The
// clamp is on whole numbers: a float clamp stays scalar. A mix of 48 full channels is far
// inside int's range.
SOUND_VECTOR_CLONES void toSamples(const float* mixed, int16_t* out, int count) {
#pragma omp simd
    for (int i = 0; i < count; ++i) {
        int value = int(mixed[i] + std::copysign(0.5f, mixed[i]));
        value = value < -32768 ? -32768 : value;
        value = value > 32767 ? 32767 : value;
        out[i] = int16_t(value);
    }
}

struct StreamMix {
    int reached = 0;
    bool ended = false;
    bool answerable = false;  // it ended with a callback, which may start another stream
    bool followed = false;    // it ended and its queued stream took the channel
};

// Waits on the library's progress until `ready` holds or the deadline passes.
template <typename Ready>
bool waitForProgress(Clock::time_point deadline, Ready ready) {
    Library& sound = library();
    std::unique_lock<std::mutex> hold(sound.progressLock);
    sound.progressWaiters.fetch_add(1);
    bool met = sound.progress.wait_until(hold, deadline, ready);
    sound.progressWaiters.fetch_sub(1);
    return met;
}

// Answers whether a queued stream took the channel.
bool raiseEnd(SoundStream* stream, int channel) {
    Library& sound = library();
    // Counted before it can be delivered, so that delivered never runs ahead of raised.
    sound.endsRaised.fetch_add(1);
    stream->endPending.store(true);
    sound.musicFollows.store(true);
    // Off the channel last: once detached, a closer may free the stream. A stream queued after
    // it takes the channel in the same step.
    SoundStream* follower = stream->follower.exchange(nullptr);
    int free = -1;
    if (follower && follower->channel.compare_exchange_strong(free, channel)) {
        follower->fadeIn.store(false);
        follower->playStamp.store(sound.playStamps.fetch_add(1) + 1);
    } else {
        follower = nullptr;
    }
    stream->channel.store(-1);
    SoundStream* expected = stream;
    if (!sound.channels[channel].compare_exchange_strong(expected, follower) && follower) follower->channel.store(-1);
    bool followed = follower && follower->channel.load() == channel;
    if (followed) sound.playCount.fetch_add(1);
    if (follower) follower->queued.store(false);
    sound.endSignals.fetch_add(1);
    sound.endSignals.notify_one();
    return followed;
}

void consumeChunk(SoundStream* stream, uint32_t slot) {
    stream->chunkOffset = 0;
    stream->ring.consumed.store(slot + 1, std::memory_order_release);
    // A sleeping decoder is woken once a quarter of the ring is free, and fills it in one go:
    // a wake for every chunk would cost the decoder's thread 40 a second.
    uint32_t held = stream->ring.written.load(std::memory_order_acquire) - (slot + 1);
    if (held <= CHUNK_COUNT - REFILL_CHUNKS && stream->decoderSleeping.load()) wakeDecoder(stream);
}

struct Fill {
    uint64_t sequence = 0;
    // Until then a stream just started, or started in answer to an end, may be waited for:
    // the buffer still covers the device.
    Clock::time_point coverDeadline;
};

// How long the mixer may wait for this stream's data in this fill.
Clock::time_point dataDeadline(SoundStream* stream, const Fill& fill) {
    Library& sound = library();
    if (sound.clocked) return Clock::now() + CLOCKED_DATA_WAIT;
    // A stream's first fill, and its first after a seek, wait for the decoder's first chunk
    // rather than leave a hole: the decoder is far faster than the device.
    bool fresh = stream->mixerStartFill == fill.sequence || stream->mixerSeekFill == fill.sequence ||
                 stream->mixerEpoch != stream->epoch.load(std::memory_order_acquire);
    return fresh ? fill.coverDeadline : Clock::time_point::min();
}

// Mixes frames while the channel's gain ramps to its volume or the stream fades in; answers
// how many it took (then the gain is the volume).
int addRamped(SoundStream* stream, int channel, float* into, const int16_t* samples, int frames, float target) {
    Library& sound = library();
    float& applied = sound.appliedGain[channel];
    if (sound.rampTarget[channel] != target) {
        sound.rampTarget[channel] = target;
        sound.rampStep[channel] = (target - applied) / float(sound.fadeFrames);
    }
    int done = 0;
    while (done < frames && (applied != target || stream->mixerFadeIn < sound.fadeFrames)) {
        if (applied != target) {
            float next = applied + sound.rampStep[channel];
            bool passed = sound.rampStep[channel] > 0.0f ? next >= target : next <= target;
            applied = passed ? target : next;
        }
        float gain = applied;
        if (stream->mixerFadeIn < sound.fadeFrames) {
            ++stream->mixerFadeIn;
            gain *= float(stream->mixerFadeIn) / float(sound.fadeFrames);
        }
        into[done * 2] += float(samples[done * 2]) * gain;
        into[done * 2 + 1] += float(samples[done * 2 + 1]) * gain;
        ++done;
    }
    return done;
}

// Adds the stream's frames into acc[from..to); a stream without data adds silence, unless
// the deadline lets it wait.
StreamMix mixStream(SoundStream* stream, int channel, float* acc, int from, int to, const Fill& fill) {
    Library& sound = library();
    StreamMix result;
    float gain = float(sound.volumes[channel].load(std::memory_order_relaxed)) / 255.0f;
    uint64_t stamp = stream->playStamp.load();
    if (stream->mixerSeenStamp != stamp) {
        // A new start: heard at once at the channel's volume, faded in only right after a cut.
        stream->mixerSeenStamp = stamp;
        stream->mixerStartFill = fill.sequence;
        stream->mixerFadeIn = stream->fadeIn.exchange(false) ? 0 : sound.fadeFrames;
        sound.appliedGain[channel] = gain;
        sound.rampTarget[channel] = gain;
    }
    Clock::time_point waitDeadline = dataDeadline(stream, fill);
    int position = from;
    while (position < to) {
        uint32_t slot = stream->ring.consumed.load(std::memory_order_relaxed);
        uint32_t written = stream->ring.written.load(std::memory_order_acquire);
        if (slot == written) {
            if (stream->ended.load()) {
                // Played again while standing at its end: it ends again at once.
                result.ended = true;
                result.answerable = stream->hasCallback.load();
                result.followed = raiseEnd(stream, channel);
                break;
            }
            if (stream->stalled.load() || Clock::now() >= waitDeadline) break;
            wakeDecoder(stream);
            // A clocked output takes a batch; a device takes the first chunk there is.
            uint32_t batch = sound.clocked ? CLOCKED_BATCH_CHUNKS : 1;
            waitForProgress(waitDeadline, [&] {
                uint32_t now = stream->ring.written.load(std::memory_order_acquire);
                return now - slot >= batch || stream->stalled.load() ||
                       (now != written && stream->decoderSleeping.load());
            });
            continue;
        }
        Chunk& chunk = stream->ring.chunks[slot % CHUNK_COUNT];
        if (chunk.epoch != stream->epoch.load(std::memory_order_acquire)) {
            consumeChunk(stream, slot);  // decoded before a seek
            continue;
        }
        if (stream->mixerEpoch != chunk.epoch) {
            // The whole of this fill may wait for the new place, as for a start.
            stream->mixerEpoch = chunk.epoch;
            stream->mixerSeekFill = fill.sequence;
        }
        int count = std::min(chunk.frames - stream->chunkOffset, to - position);
        const int16_t* samples = chunk.samples + stream->chunkOffset * 2;
        int ramped = addRamped(stream, channel, acc + position * 2, samples, count, gain);
        addScaled(acc + (position + ramped) * 2, samples + ramped * 2, (count - ramped) * 2, gain);
        stream->chunkOffset += count;
        position += count;
        bool finished = stream->chunkOffset >= chunk.frames;
        bool endedNow = false;
        {
            std::lock_guard<std::mutex> hold(stream->positionLock);
            if (stream->epoch.load() == chunk.epoch) {
                stream->heardBase = chunk.seekBase;
                stream->heardDevice = chunk.deviceIndex + stream->chunkOffset;
                stream->heardRate = chunk.rate;
                if (finished && chunk.last) {
                    stream->ended.store(true);
                    endedNow = true;
                }
            }
        }
        if (finished) consumeChunk(stream, slot);
        if (endedNow) {
            result.ended = true;
            result.answerable = stream->hasCallback.load();
            result.followed = raiseEnd(stream, channel);  // the stream may be gone once this returns
            break;
        }
    }
    result.reached = position;
    return result;
}

void mixTails(float* acc, int frames) {
    for (Tail& tail : library().tails) {
        if (tail.state.load(std::memory_order_acquire) != EFFECT_READY) continue;
        int count = std::min(frames, tail.frames - tail.position);
        const int16_t* samples = tail.samples + tail.position * 2;
#pragma omp simd
        for (int i = 0; i < count * 2; ++i) acc[i] += float(samples[i]);
        tail.position += count;
        if (tail.position >= tail.frames) tail.state.store(EFFECT_DONE, std::memory_order_release);
    }
}

// The effects in `state`: the fills mix those ready, a rework those waiting.
void mixEffects(float* acc, int frames, int state = EFFECT_READY) {
    for (Effect& effect : library().effects) {
        if (effect.state.load(std::memory_order_acquire) != state) continue;
        size_t count = std::min(size_t(frames), effect.samples.size() - effect.position);
        const int16_t* samples = effect.samples.data() + effect.position;
#pragma omp simd
        for (size_t i = 0; i < count; ++i) {
            acc[i * 2] += float(samples[i]);
            acc[i * 2 + 1] += float(samples[i]);
        }
        effect.position += count;
        if (effect.position >= effect.samples.size()) effect.state.store(EFFECT_DONE, std::memory_order_release);
    }
}

void mixBlock(float* acc, int frames, const Fill& fill) {
    Library& sound = library();
    std::fill(acc, acc + frames * 2, 0.0f);
    // Which start of a stream each channel played in the first pass: one started on a channel
    // that another just left still needs mixing (and may even sit at the same address).
    uint64_t mixed[CHANNEL_COUNT] = {};
    uint64_t playsBefore = sound.playCount.load();
    int answerFrom = -1;
    for (int channel = 0; channel < sound.maxChannels; ++channel) {
        SoundStream* stream = sound.channels[channel].load();
        if (!stream) continue;
        mixed[channel] = stream->playStamp.load();
        StreamMix mix = mixStream(stream, channel, acc, 0, frames, fill);
        if ((mix.answerable || mix.followed) && answerFrom < 0) answerFrom = mix.reached;
    }
    // An end on the block's last frame needs no wait on a device, whose next fill is still far;
    // a clocked output's next fill may come at once.
    if (answerFrom >= 0 && (answerFrom < frames || sound.clocked)) {
        // Someone may start the next stream in answer to the end: give them a moment, so the
        // next one follows on the very next frame.
        bool answerImpossible =
            sound.clocked && sound.controlThread.load() == std::this_thread::get_id();
        uint64_t endsToDeliver = sound.endsRaised.load();
        Clock::time_point deadline = sound.clocked ? Clock::now() + CLOCKED_ANSWER_WAIT : fill.coverDeadline;
        waitForProgress(deadline, [&] {
            // The program's thread drives a clocked output itself and can only answer after
            // this fill: there, wait for the callback to be delivered and no longer.
            if (answerImpossible) return sound.endsDelivered.load() >= endsToDeliver;
            return sound.playCount.load() != playsBefore;
        });
        for (int channel = 0; channel < sound.maxChannels; ++channel) {
            SoundStream* stream = sound.channels[channel].load();
            if (!stream || mixed[channel] == stream->playStamp.load()) continue;
            mixed[channel] = stream->playStamp.load();
            mixStream(stream, channel, acc, answerFrom, frames, fill);
        }
    }
    mixTails(acc, frames);
    mixEffects(acc, frames);
}

bool outputIdle() {
    Library& sound = library();
    for (int channel = 0; channel < sound.maxChannels; ++channel) {
        if (sound.channels[channel].load()) return false;
    }
    for (Effect& effect : sound.effects) {
        int state = effect.state.load(std::memory_order_acquire);
        if (state == EFFECT_READY || state == EFFECT_WAITING) return false;
    }
    for (Tail& tail : sound.tails) {
        if (tail.state.load(std::memory_order_acquire) == EFFECT_READY) return false;
    }
    return true;
}

// Counts idle frames on the device's thread; once there is half a second of them, the callback
// thread is asked to pause the device (a pause from inside a fill would wait for itself).
void noteIdle(int frames) {
    Library& sound = library();
    bool streamOnAChannel = false;
    for (int channel = 0; channel < sound.maxChannels && !streamOnAChannel; ++channel)
        streamOnAChannel = sound.channels[channel].load() != nullptr;
    if (streamOnAChannel) {
        sound.framesWithoutStream = 0;
    } else if ((sound.framesWithoutStream += frames) >= sound.deviceRate / 2) {
        sound.musicFollows.store(false);  // long past the end: a start now is a start afresh
    }
    if (!outputIdle()) {
        sound.idleFrames.store(0, std::memory_order_relaxed);
        return;
    }
    int64_t idle = sound.idleFrames.fetch_add(frames, std::memory_order_relaxed) + frames;
    if (idle >= sound.deviceRate / 2 && !sound.idleReported.exchange(true)) {
        sound.endSignals.fetch_add(1);
        sound.endSignals.notify_one();
    }
}

void pauseIfIdle() {
    Library& sound = library();
    std::lock_guard<std::mutex> hold(sound.deviceLock);
    if (sound.devicePaused || !sound.idleReported.load() || !outputIdle()) return;
    platform::host::pauseAudioOutput();
    sound.devicePaused = true;
    sound.musicFollows.store(false);
    sound.fadeInNext.store(false);  // long heard: what starts next starts afresh
}

void runCallbacks() {
    Library& sound = library();
    for (;;) {
        uint32_t seen = sound.endSignals.load();
        for (;;) {
            std::unique_lock<std::mutex> hold(sound.streamsLock);
            SoundStream* ended = nullptr;
            for (SoundStream* stream : sound.streams) {
                if (stream->endPending.exchange(false)) {
                    ended = stream;
                    break;
                }
            }
            if (!ended) break;
            SoundEndCallback callback = ended->callback;
            void* data = ended->callbackData;
            if (callback) {
                sound.callbackRunning = ended;
                hold.unlock();
                callback(ended, data);
                hold.lock();
                sound.callbackRunning = nullptr;
                sound.callbackFinished.notify_all();
            }
            sound.endsDelivered.fetch_add(1);
            hold.unlock();
            signalProgress();
        }
        if (sound.idleReported.load()) pauseIfIdle();
        sound.endSignals.wait(seen);
    }
}

}  // namespace

Library& library() {
    // Never destroyed: the library is never shut down and its threads outlive main.
    static Library* instance = new Library;
    return *instance;
}

void setError(int code) { library().lastError.store(code); }

void signalProgress() {
    Library& sound = library();
    sound.progressSignals.fetch_add(1);
    if (sound.progressWaiters.load() == 0) return;
    { std::lock_guard<std::mutex> hold(sound.progressLock); }
    sound.progress.notify_all();
}

bool waitForSignalAfter(uint64_t seen, Clock::time_point deadline) {
    return waitForProgress(deadline, [&] { return library().progressSignals.load() != seen; });
}

void wakeDecoder(SoundStream* stream) {
    stream->wake.fetch_add(1);
    stream->wake.notify_one();
}

namespace {

// How a rework changes what the output holds: faded out under a fresh mix (a cut), or kept
// with the waiting effects added, brought from its volume to the new one (`scale`, ramped).
struct Rework {
    bool cut = false;
    float scale = 1.0f;
    // The gain of the frame `at` frames into the queue.
    float gainAt(int at, int fadeFrames) const {
        if (cut) return at < fadeFrames ? float(fadeFrames - at) / float(fadeFrames + 1) : 0.0f;
        return 1.0f + (scale - 1.0f) * float(std::min(at + 1, fadeFrames)) / float(fadeFrames);
    }
};

// Mixes frameCount frames into `frames`; a rework mixes over what the output held there.
void mixOutput(int16_t* frames, int frameCount, const Rework* rework) {
    Library& sound = library();
    int channels = sound.deviceChannels;
    Fill fill;
    fill.sequence = sound.fillSequence.fetch_add(1) + 1;
    auto cover = std::chrono::microseconds(int64_t(sound.bufferFrames) * 500000 / sound.deviceRate);
    fill.coverDeadline = Clock::now() + std::min<Clock::duration>(cover, DEVICE_ANSWER_WAIT);
    float acc[BLOCK_FRAMES * 2];
    for (int done = 0; done < frameCount;) {
        int count = std::min(BLOCK_FRAMES, frameCount - done);
        if (!rework || rework->cut) {
            mixBlock(acc, count, fill);
        } else {
            std::fill(acc, acc + count * 2, 0.0f);
        }
        if (rework) mixEffects(acc, count, EFFECT_WAITING);
        int16_t* out = frames + size_t(done) * size_t(channels);
        if (channels == 1) {
            for (int i = 0; i < count; ++i) acc[i] = (acc[i * 2] + acc[i * 2 + 1]) * 0.5f;
        }
        if (rework) {
            for (int frame = 0; frame < count; ++frame) {
                int at = done + frame;
                float gain = rework->gainAt(at, sound.fadeFrames);
                for (int c = 0; c < channels; ++c) acc[frame * channels + c] += float(out[frame * channels + c]) * gain;
            }
        }
        toSamples(acc, out, count * channels);
        done += count;
    }
    sound.fillSequence.fetch_add(1);
}

}  // namespace

void fillOutput(void*, int16_t* frames, int frameCount) {
    Library& sound = library();
    if (sound.deviceRate <= 0) {
        std::memset(frames, 0, size_t(frameCount) * size_t(sound.deviceChannels) * sizeof(int16_t));
        return;
    }
    mixOutput(frames, frameCount, nullptr);
    noteIdle(frameCount);
}

void reworkQueued(void*, int16_t* frames, int frameCount) {
    Library& sound = library();
    Rework rework;
    rework.cut = sound.cutWanted.exchange(false);
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        int from = sound.reworkVolumeFrom[channel] - 1;
        if (from < 0) continue;
        sound.reworkVolumeFrom[channel] = 0;
        int volume = sound.volumes[channel].load();
        // What is queued is all at the old volume (one channel plays at a time); the fills go
        // on at the new one, with no ramp of their own.
        rework.scale *= float(volume) / float(from);
        if (frameCount == 0) continue;
        sound.appliedGain[channel] = float(volume) / 255.0f;
        sound.rampTarget[channel] = sound.appliedGain[channel];
    }
    if (frameCount > 0 && sound.deviceRate > 0) mixOutput(frames, frameCount, &rework);
    // What a waiting effect did not cover of the queue, the fills play on.
    for (Effect& effect : sound.effects) {
        int waiting = EFFECT_WAITING;
        effect.state.compare_exchange_strong(waiting, EFFECT_READY, std::memory_order_acq_rel);
    }
}

bool cutWhereHeard() {
    Library& sound = library();
    sound.cutWanted.store(true);
    if (platform::host::reworkAudioOutput(reworkQueued)) return true;
    sound.cutWanted.store(false);
    return false;
}

void detachStream(SoundStream* stream) {
    Library& sound = library();
    int channel = stream->channel.exchange(-1);
    if (channel < 0) return;
    sound.musicFollows.store(false);  // stopped by hand: nothing follows it
    SoundStream* expected = stream;
    sound.channels[channel].compare_exchange_strong(expected, nullptr);
    uint64_t sequence = sound.fillSequence.load();
    if (sequence & 1) {
        while (sound.fillSequence.load() == sequence) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void dropStream(SoundStream* stream) {
    Library& sound = library();
    bool takenByFill = false;
    {
        std::lock_guard<std::mutex> hold(sound.streamsLock);
        bool unlinked = false;
        for (SoundStream* other : sound.streams) {
            SoundStream* expected = stream;
            if (other->follower.compare_exchange_strong(expected, nullptr)) unlinked = true;
        }
        // Still queued, yet no stream holds it: a fill has taken it and is putting it on a
        // channel right now.
        takenByFill = stream->queued.exchange(false) && !unlinked;
    }
    detachStream(stream);
    if (!takenByFill) return;
    uint64_t sequence = sound.fillSequence.load();
    if (sequence & 1) {
        while (sound.fillSequence.load() == sequence) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        SoundStream* expected = stream;
        sound.channels[channel].compare_exchange_strong(expected, nullptr);
    }
    stream->channel.store(-1);
}

void startCallbackThread() {
    Library& sound = library();
    sound.callbackThread = std::thread(runCallbacks);
    sound.callbackThreadId = sound.callbackThread.get_id();
}

}  // namespace platform::sound
