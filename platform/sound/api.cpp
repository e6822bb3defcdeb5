// The library's calls, made on the program's thread: starting the output, opening, playing,
// seeking and closing streams, channel volumes and the platform's click.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/sound/resampler.h"
#include "platform/sound/sound_internal.h"
#include "platform/sound/sound_testing.h"

using platform::sound::Library;
using platform::sound::library;
using platform::sound::setError;

namespace {

// The limit also keeps the product in FSOUND_Init within an int: 5000 * 48000 is 240,000,000.
constexpr int MAX_BUFFER_MILLISECONDS = 5000;
// The rate the buffer size is reckoned in before the device has told its own.
constexpr int NOMINAL_DEVICE_RATE = 48000;
// The device's period, about 10 ms: a change is heard within one period (an output with a long
// queue of its own reworks it instead, where the listener is). The decoded cover ahead (the
// streams' rings) is apart from it.
constexpr int DEVICE_PERIOD_FRAMES = 512;

// Records the error itself, so a caller only has to return its own failure value.
bool requireStarted() {
    if (library().started.load()) return true;
    setError(SOUND_ERROR_NOT_STARTED);
    return false;
}

// Checks for a started library and a non-null pointer, nothing more. FSOUND_Stream_Close and
// playAfter look the pointer up in the list of streams themselves.
bool requireStream(SoundStream* stream) {
    if (!requireStarted()) return false;
    if (stream) return true;
    setError(SOUND_ERROR_INVALID_PARAMETER);
    return false;
}

// Rounds down, and answers 0 while the rate is unknown: 44101 frames at 44100 Hz are 1000 ms.
int64_t millisecondsOf(int64_t frames, int rate) { return rate > 0 ? frames * 1000 / rate : 0; }

// Holds the output still for a change that a rework of its queue may follow: no fill runs
// meanwhile, and no pause or resume (the callback thread's, the program's) swaps the device.
void holdOutput() {
    library().deviceLock.lock();
    platform::host::lockAudioOutput();
}

void releaseOutput() {
    platform::host::unlockAudioOutput();
    library().deviceLock.unlock();
}

// Puts the stream on the channel asked for (or the first free one); -1 when none is free.
int takeChannel(SoundStream* stream, int channel) {
    Library& sound = library();
    sound.controlThread.store(std::this_thread::get_id());
    stream->fadeIn.store(sound.fadeInNext.exchange(false));
    stream->playStamp.store(sound.playStamps.fetch_add(1) + 1);
    int taken = -1;
    if (channel == SOUND_FREE_CHANNEL) {
        for (int candidate = 0; candidate < sound.maxChannels && taken < 0; ++candidate) {
            SoundStream* none = nullptr;
            stream->channel.store(candidate);
            if (sound.channels[candidate].compare_exchange_strong(none, stream)) taken = candidate;
        }
    } else {
        // A channel asked by number is taken over from the stream playing on it.
        SoundStream* previous = sound.channels[channel].load();
        if (previous) platform::sound::detachStream(previous);
        stream->channel.store(channel);
        SoundStream* none = nullptr;
        if (sound.channels[channel].compare_exchange_strong(none, stream)) taken = channel;
    }
    if (taken < 0) stream->channel.store(-1);
    return taken;
}

// Takes the stream off its channel with the output held, and answers the channel it was on
// (-1: none). Where the output reworks its queue (`reworked`), what it holds of the stream fades
// out where the listener is, and since the rest was never heard the stream stands where it was
// heard last.
int detachWhereHeard(SoundStream* stream, bool& reworked) {
    holdOutput();
    int channel = stream->channel.load();
    int unheard = channel >= 0 ? platform::host::audioOutputDelayFrames() : 0;
    platform::sound::detachStream(stream);
    reworked = channel >= 0 && platform::sound::cutWhereHeard();
    releaseOutput();
    if (reworked) {
        std::lock_guard<std::mutex> hold(stream->positionLock);
        stream->heardDevice = std::max<int64_t>(stream->heardDevice - unheard, 0);
    }
    return channel;
}

}  // namespace

// Has to come before FSOUND_Init, which reads the stored value when it opens the device; once
// started it is refused as busy.
signed char FSOUND_SetBufferSize(int milliseconds) {
    Library& sound = library();
    if (sound.started.load()) {
        setError(SOUND_ERROR_BUSY);
        return 0;
    }
    if (milliseconds < 1 || milliseconds > MAX_BUFFER_MILLISECONDS) {
        setError(SOUND_ERROR_INVALID_PARAMETER);
        return 0;
    }
    sound.bufferMilliseconds = milliseconds;
    return 1;
}

// The mixing rate is only checked for being positive, and the flags are ignored. A second call
// after a successful one fails as busy.
signed char FSOUND_Init(int mixRate, int maxChannels, unsigned int) {
    Library& sound = library();
    if (sound.started.load()) {
        setError(SOUND_ERROR_BUSY);
        return 0;
    }
    if (mixRate <= 0 || maxChannels < 1) {
        setError(SOUND_ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The music is never brought down to the asked mixing rate: rate 0 asks for the device's
    // own for now, and the first stream played opens it again at the stream's.
    platform::host::AudioFormat wanted;
    wanted.rate = 0;
    wanted.channels = 2;
    // A setting of 10 ms asks for 480 frames; from 11 ms (528 frames) on, the device period is the
    // limit.
    wanted.bufferFrames = std::min(sound.bufferMilliseconds * NOMINAL_DEVICE_RATE / 1000, DEVICE_PERIOD_FRAMES);
    platform::host::AudioFormat obtained;
    // The device may ask for sound before openAudioOutput returns. Until the granted rate is
    // stored under the lock below, the rate stands at 0.
    sound.deviceRate = 0;
    sound.deviceChannels = 2;
    if (!platform::host::openAudioOutput(wanted, platform::sound::fillOutput, nullptr, obtained)) {
        setError(SOUND_ERROR_OUTPUT_DEVICE);
        return 0;
    }
    if (obtained.rate <= 0 || obtained.channels < 1 || obtained.channels > 2) {
        // A device without a rate is no device at all.
        platform::host::closeAudioOutput();
        setError(obtained.rate <= 0 ? SOUND_ERROR_OUTPUT_DEVICE : SOUND_ERROR_OUTPUT_FORMAT);
        return 0;
    }
    // Holds the fill callback off, so that it can't run with some of these fields set and others
    // not.
    platform::host::lockAudioOutput();
    sound.deviceChannels = obtained.channels;
    // When the device doesn't tell its period, at most 10 ms at its own rate is assumed: 441
    // frames at 44100 Hz.
    sound.bufferFrames = obtained.bufferFrames > 0 ? obtained.bufferFrames
                                                   : std::min(sound.bufferMilliseconds, 10) * obtained.rate / 1000;
    sound.clocked = platform::host::audioOutputIsClocked();
    sound.maxChannels = std::min(maxChannels, platform::sound::CHANNEL_COUNT);
    for (auto& volume : sound.volumes) volume.store(255);
    // At least one frame, and never more than MAX_FADE_FRAMES: stopWithFade writes up to this many
    // frames into a tail.
    sound.fadeFrames = std::clamp(obtained.rate * platform::sound::FADE_MILLISECONDS / 1000, 1,
                                  platform::sound::MAX_FADE_FRAMES);
    sound.deviceRate = obtained.rate;
    platform::host::unlockAudioOutput();
    // A callback thread that already exists is kept: assigning over a joinable std::thread would
    // end the program.
    if (!sound.callbackThread.joinable()) platform::sound::startCallbackThread();
    // Set last, so that the calls guarded by requireStarted are refused until the device, the rate
    // and the callback thread are in place.
    sound.started.store(true);
    return 1;
}

// Reading doesn't clear the error, so the value says something only after a call has reported
// failure.
int FSOUND_GetError() { return library().lastError.load(); }

// Only the path is used; the other arguments are ignored. The stream lives until
// FSOUND_Stream_Close deletes it.
SoundStream* FSOUND_Stream_Open(const char* path8, unsigned int, int, int) {
    if (!requireStarted()) return nullptr;
    if (!path8) {
        setError(SOUND_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* stream = new (std::nothrow) SoundStream;
    if (!stream) {
        setError(SOUND_ERROR_MEMORY);
        return nullptr;
    }
    // A stream enters the list only once its decoder has opened, so a failed one can be deleted
    // here without being taken out again.
    if (!platform::sound::openDecoder(stream, platform::hostPathOf8(path8))) {
        delete stream;
        return nullptr;
    }
    Library& sound = library();
    std::lock_guard<std::mutex> hold(sound.streamsLock);
    sound.streams.push_back(stream);
    return stream;
}

// Callback and user data change together under streamsLock, so that one is never paired with the
// other's old value. A null callback removes it.
signed char FSOUND_Stream_SetEndCallback(SoundStream* stream, SoundEndCallback callback, void* userData) {
    if (!requireStream(stream)) return 0;
    std::lock_guard<std::mutex> hold(library().streamsLock);
    stream->callback = callback;
    stream->callbackData = userData;
    stream->hasCallback.store(callback != nullptr);
    return 1;
}

int FSOUND_Stream_GetLengthMs(SoundStream* stream) {
    if (!requireStream(stream)) return 0;
    return int(millisecondsOf(stream->lengthFrames.load(), stream->sourceRate));
}

int FSOUND_Stream_Play(int channel, SoundStream* stream) {
    if (!requireStream(stream)) return -1;
    Library& sound = library();
    int playing = stream->channel.load();
    if (playing >= 0) return playing;
    if (channel != SOUND_FREE_CHANNEL && (channel < 0 || channel >= sound.maxChannels)) {
        setError(SOUND_ERROR_INVALID_PARAMETER);
        return -1;
    }
    {
        // Played by hand, a queued stream is no longer waiting for the one before it (whose
        // decoder may otherwise still restart it as that one's continuation).
        std::lock_guard<std::mutex> hold(sound.streamsLock);
        stream->queued.store(false);
    }
    platform::sound::settleRateFor(stream);
    // A start afresh is heard where the listener is; one in answer to an end follows it where
    // it ended (and a fill may be waiting for it, so the output is not locked).
    bool cut = !sound.musicFollows.load();
    if (cut) holdOutput();
    int taken = takeChannel(stream, channel);
    if (cut) {
        if (taken >= 0) platform::sound::cutWhereHeard();
        releaseOutput();
    }
    if (taken < 0) {
        setError(SOUND_ERROR_CHANNEL_ALLOCATION);
        return -1;
    }
    sound.playCount.fetch_add(1);
    platform::sound::signalProgress();
    platform::sound::resumeDevice();
    return taken;
}

int FSOUND_Stream_GetTime(SoundStream* stream) {
    if (!requireStream(stream)) return 0;
    // Mixed, yet still in what the output holds ahead of the listener: not heard yet.
    int64_t unheard = stream->channel.load() >= 0 ? platform::host::audioOutputDelayFrames() : 0;
    std::lock_guard<std::mutex> hold(stream->positionLock);
    // At its end a stream stands at its length, whatever the rounding of the rates.
    if (stream->ended.load()) return int(millisecondsOf(stream->lengthFrames.load(), stream->sourceRate));
    int64_t rate = stream->heardRate > 0 ? stream->heardRate : stream->sourceRate;
    int64_t heard = std::max<int64_t>(stream->heardDevice - unheard, 0);
    return int((stream->heardBase * rate + heard * stream->sourceRate) * 1000 / (stream->sourceRate * rate));
}

signed char FSOUND_Stream_SetTime(SoundStream* stream, int milliseconds) {
    if (!requireStream(stream)) return 0;
    // Rounded up, so that the time read back is the time set.
    int64_t target = (int64_t(std::max(milliseconds, 0)) * stream->sourceRate + 999) / 1000;
    int64_t length = stream->lengthFrames.load();
    if (length > 0) target = std::min(target, length);
    bool playing = stream->channel.load() >= 0;
    if (!playing) {
        // Off its channel the ring has no reader: drop what was decoded for the old place now,
        // so the new place is decoded before the stream plays again.
        stream->ring.consumed.store(stream->ring.written.load(std::memory_order_acquire));
        stream->chunkOffset = 0;
    }
    // Playing, the new place is heard from the listener's point.
    if (playing) holdOutput();
    {
        std::lock_guard<std::mutex> hold(stream->positionLock);
        stream->seekTarget.store(target);
        stream->epoch.fetch_add(1, std::memory_order_release);
        stream->heardBase = target;
        stream->heardDevice = 0;
        stream->ended.store(false);
    }
    if (playing) {
        platform::sound::cutWhereHeard();
        releaseOutput();
    }
    platform::sound::wakeDecoder(stream);
    return 1;
}

signed char FSOUND_Stream_Stop(SoundStream* stream) {
    if (!requireStream(stream)) return 0;
    // Off its channel (it ended, and a fill may be waiting for the answer): nothing to lock for.
    if (stream->channel.load() < 0) return 1;
    bool reworked = false;
    detachWhereHeard(stream, reworked);
    return 1;
}

// The order matters: out of the list, off the mixer, past any running callback, decoder closed,
// and only then the memory freed.
signed char FSOUND_Stream_Close(SoundStream* stream) {
    if (!requireStream(stream)) return 0;
    Library& sound = library();
    {
        // Known first: a stream closed twice is never touched again.
        std::lock_guard<std::mutex> hold(sound.streamsLock);
        auto found = std::find(sound.streams.begin(), sound.streams.end(), stream);
        if (found == sound.streams.end()) {
            setError(SOUND_ERROR_INVALID_PARAMETER);
            return 0;
        }
        sound.streams.erase(found);  // no callback is started for it from now on
    }
    stream->follower.store(nullptr);
    platform::sound::dropStream(stream);
    {
        // A unique_lock, because the wait gives the lock up while it sleeps and holds it again for
        // the bookkeeping below.
        std::unique_lock<std::mutex> hold(sound.streamsLock);
        // A callback may be running for this stream right now; unless this is that callback
        // closing its own stream, let it finish before the stream goes.
        if (std::this_thread::get_id() != sound.callbackThreadId)
            sound.callbackFinished.wait(hold, [&] { return sound.callbackRunning != stream; });
        // An end still pending will not reach its callback any more. It is counted as delivered so
        // that the two end counters can still meet; the exchange keeps it from being counted
        // twice.
        if (stream->endPending.exchange(false)) sound.endsDelivered.fetch_add(1);
        // The flag is the library's, not the stream's, and is cleared when a stream that had such
        // an error is closed.
        if (stream->hadFatalError) sound.fatalFileError.store(false);
    }
    platform::sound::signalProgress();
    platform::sound::closeDecoder(stream);
    delete stream;
    return 1;
}

signed char FSOUND_SetVolume(int channel, int volume) {
    if (!requireStarted()) return 0;
    Library& sound = library();
    if (channel < 0 || channel >= sound.maxChannels) {
        setError(SOUND_ERROR_INVALID_PARAMETER);
        return 0;
    }
    int wanted = std::clamp(volume, 0, 255);
    if (!sound.channels[channel].load()) {
        sound.volumes[channel].store(wanted);
        return 1;
    }
    holdOutput();
    int before = sound.volumes[channel].exchange(wanted);
    if (before != wanted && before > 0) {
        // Heard from the listener's point: what the output holds is scaled to the new volume.
        int& from = sound.reworkVolumeFrom[channel];
        if (from == 0) from = before + 1;
        if (!platform::host::reworkAudioOutput(platform::sound::reworkQueued)) from = 0;
    }
    releaseOutput();
    return 1;
}

signed char FSOUND_File_HasFatalErrorOccurred() { return library().fatalFileError.load() ? 1 : 0; }

namespace platform::sound {

namespace {

// An effect made ready for the device: mono at the device's rate. The click is the same sound
// every time, so it is converted and resampled once, not at every wheel step.
struct PreparedEffect {
    // A copy of the input, which together with the rates and the sample width tells whether the
    // result can be used again.
    std::vector<uint8_t> source;
    int rate = 0;
    int bitsPerSample = 0;
    int deviceRate = 0;
    std::vector<int16_t> samples;
};
// Room for one effect only: alternating between two sounds converts each of them anew every time.
PreparedEffect prepared;

// Fills "prepared", or leaves it as it is when the same effect was prepared last. After a failure
// its rate stays 0, which matches no later request, since playEffect refuses such rates.
bool prepareEffect(const uint8_t* pcm, int byteCount, int rate, int bitsPerSample, int deviceRate) {
    // The bytes are compared, not the pointer, so a buffer reused for another sound isn't mistaken
    // for the old one. The size is checked first, which keeps std::equal within the stored copy.
    if (prepared.rate == rate && prepared.bitsPerSample == bitsPerSample && prepared.deviceRate == deviceRate &&
        prepared.source.size() == size_t(byteCount) && std::equal(pcm, pcm + byteCount, prepared.source.begin())) {
        return true;
    }
    prepared = PreparedEffect{};
    // With 16 bits an odd last byte is dropped: 101 bytes make 50 frames.
    int frames = bitsPerSample == 8 ? byteCount : byteCount / 2;
    // The resampler works on stereo frames, so the mono sound is doubled here and one side is
    // picked out again at the end.
    std::vector<int16_t> stereo(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512. 16-bit samples are read low byte first.
        int16_t value = bitsPerSample == 8 ? int16_t((int(pcm[i]) - 128) * 256)
                                           : int16_t(pcm[i * 2] | (pcm[i * 2 + 1] << 8));
        stereo[size_t(i) * 2] = value;
        stereo[size_t(i) * 2 + 1] = value;
    }
    std::vector<int16_t> atDeviceRate;
    if (rate == deviceRate) {
        atDeviceRate = std::move(stereo);
    } else {
        Resampler resampler;
        if (!initResampler(resampler, rate, deviceRate)) return false;
        // Two frames more than the rounded-down length: 1000 frames from 22050 to 48000 Hz give
        // 2176 + 2 = 2178 frames, or 4356 samples.
        atDeviceRate.resize((size_t(frames) * size_t(deviceRate) / size_t(rate) + 2) * 2);
        int capacity = int(atDeviceRate.size() / 2);
        int made = resample(resampler, stereo.data(), frames, atDeviceRate.data(), capacity);
        // Fetches what the resampler still holds back, written behind the frames already made and
        // limited to the room left.
        made += flushResampler(resampler, atDeviceRate.data() + made * 2, capacity - made);
        atDeviceRate.resize(size_t(made) * 2);
    }
    prepared.samples.resize(atDeviceRate.size() / 2);
    for (size_t i = 0; i < prepared.samples.size(); ++i) prepared.samples[i] = atDeviceRate[i * 2];
    // The key is filled in only after the conversion has succeeded.
    prepared.source.assign(pcm, pcm + byteCount);
    prepared.rate = rate;
    prepared.bitsPerSample = bitsPerSample;
    prepared.deviceRate = deviceRate;
    return true;
}

}  // namespace

bool playEffect(const uint8_t* pcm, int byteCount, int rate, int bitsPerSample) {
    Library& sound = library();
    if (!sound.started.load() || !pcm || byteCount <= 0 || rate <= 0) return false;
    if (bitsPerSample != 8 && bitsPerSample != 16) return false;
    Effect* slot = nullptr;
    for (Effect& effect : sound.effects) {
        int state = effect.state.load(std::memory_order_acquire);
        if (state == EFFECT_FREE || state == EFFECT_DONE) {
            slot = &effect;
            break;
        }
    }
    if (!slot) return false;
    if (!prepareEffect(pcm, byteCount, rate, bitsPerSample, sound.deviceRate)) return false;
    holdOutput();
    slot->samples = prepared.samples;
    slot->position = 0;
    // Heard where the listener is: mixed into what the output holds, where it can rework that.
    slot->state.store(EFFECT_WAITING, std::memory_order_release);
    if (!platform::host::reworkAudioOutput(reworkQueued)) slot->state.store(EFFECT_READY, std::memory_order_release);
    releaseOutput();
    resumeDevice();
    return true;
}

signed char playAfter(SoundStream* current, SoundStream* next) {
    if (!requireStream(current)) return 0;
    Library& sound = library();
    std::lock_guard<std::mutex> hold(sound.streamsLock);
    bool known = std::find(sound.streams.begin(), sound.streams.end(), current) != sound.streams.end();
    if (!known || current == next) {
        setError(SOUND_ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (next) {
        // It joins current at current's rate.
        if (next->channel.load() < 0) retargetStream(next, current->outputRate.load());
        retargetQueuedAfter(next, current->outputRate.load());
        next->queued.store(true);
    }
    SoundStream* before = current->follower.exchange(next);
    if (before && before != next) before->queued.store(false);  // taken back before the mixer saw it
    return 1;
}

signed char stopWithFade(SoundStream* stream) {
    if (!requireStream(stream)) return 0;
    Library& sound = library();
    if (stream->channel.load() < 0) return 1;
    bool reworked = false;
    int channel = detachWhereHeard(stream, reworked);
    if (channel < 0) return 1;
    if (reworked) {
        // The output fades out what it holds of the stream, where the listener is.
        sound.fadeInNext.store(true);
        return 1;
    }
    // Off its channel no fill reads the stream: what it would have played next is ours to copy.
    Tail* tail = nullptr;
    for (Tail& candidate : sound.tails) {
        int state = candidate.state.load(std::memory_order_acquire);
        if (state == EFFECT_FREE || state == EFFECT_DONE) {
            tail = &candidate;
            break;
        }
    }
    if (!tail) return 1;
    float gain = float(sound.volumes[channel].load()) / 255.0f;
    uint32_t epoch = stream->epoch.load(std::memory_order_acquire);
    uint32_t slot = stream->ring.consumed.load();
    uint32_t written = stream->ring.written.load(std::memory_order_acquire);
    int offset = stream->chunkOffset;
    int frames = 0;
    for (; slot != written && frames < sound.fadeFrames; ++slot, offset = 0) {
        const Chunk& chunk = stream->ring.chunks[slot % CHUNK_COUNT];
        if (chunk.epoch != epoch) continue;
        for (int i = offset; i < chunk.frames && frames < sound.fadeFrames; ++i, ++frames) {
            float ramp = gain * float(sound.fadeFrames - frames) / float(sound.fadeFrames + 1);
            tail->samples[frames * 2] = int16_t(std::lrint(float(chunk.samples[i * 2]) * ramp));
            tail->samples[frames * 2 + 1] = int16_t(std::lrint(float(chunk.samples[i * 2 + 1]) * ramp));
        }
    }
    tail->frames = frames;
    tail->position = 0;
    tail->state.store(EFFECT_READY, std::memory_order_release);
    sound.fadeInNext.store(true);
    return 1;
}

// Call it once the new sound is in place. The idle count is cleared even when the device is
// running, so that earlier silence doesn't count toward the next pause.
void resumeDevice() {
    Library& sound = library();
    std::lock_guard<std::mutex> hold(sound.deviceLock);
    sound.idleFrames.store(0, std::memory_order_relaxed);
    sound.idleReported.store(false);
    if (!sound.devicePaused) return;
    platform::host::resumeAudioOutput();
    sound.devicePaused = false;
}

// Answers -1 for a channel that is out of range or has no stream, which keeps it apart from a
// volume of 0.
int channelVolume(int channel) {
    Library& sound = library();
    if (channel < 0 || channel >= CHANNEL_COUNT || !sound.channels[channel].load()) return -1;
    return sound.volumes[channel].load();
}

bool isStreamPlaying(SoundStream* stream) { return stream && stream->channel.load() >= 0; }

// The counters run on and are reduced only when indexing, so the unsigned difference holds across
// the wrap: written 2 and consumed 4294967294 give 4 chunks.
bool isStreamBufferFull(SoundStream* stream) {
    return stream && stream->ring.written.load(std::memory_order_acquire) -
                             stream->ring.consumed.load(std::memory_order_acquire) >= CHUNK_COUNT;
}

uint64_t endCallbacksRaised() { return library().endsRaised.load(); }

// Includes ends that were dropped because their stream was closed first.
uint64_t endCallbacksDelivered() { return library().endsDelivered.load(); }

}  // namespace platform::sound
