// The decoding side of a stream, whatever its format: one thread owns the stream's source
// (source.h) and decodes ahead into the stream's ring, resampling to the device's rate when
// the rates differ and joining a gapless album's tracks as one signal; for a format that asks
// for it, a short-lived scanner thread measures the file in the background.
#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/sound/resampler.h"
#include "platform/sound/sound_internal.h"
#include "platform/sound/sound_testing.h"
#include "platform/sound/source.h"

namespace platform::sound {

namespace {

constexpr int SOURCE_BLOCK_FRAMES = 1152;

std::atomic<bool> measuringHeld{false};

}  // namespace

struct Decoder {
    FileHandle* file = nullptr;
    Source* source = nullptr;
    Resampler resampler;
    bool resampling = false;
    int outputRate = 0;  // what the resampler makes (the source's rate without it)
    std::vector<int16_t> sourceBlock;
    std::thread thread;
    std::thread scanner;

    // The decoder thread's own.
    uint32_t epoch = 0;
    int64_t seekBase = 0;
    int64_t deviceIndex = 0;
    bool atEnd = false;
    bool flushed = false;  // at the end, the resampler has given out what it held
    bool seekMissed = false;  // the last seek found no frame there: seekBase is only the target

    // Gapless joins at the same rate are resampled as one signal: a track ends with the filter
    // reaching into the first frames of the one queued after it, which starts with the filter
    // primed by the end of this one.
    std::vector<int16_t> tail;  // the last source frames decoded (the decoder thread's own)
    std::vector<int16_t> head;  // the first source frames of the file; complete once headReady
    std::atomic<bool> headReady{false};
    std::vector<int16_t> following;  // a copy of the next track's head, at the end
    bool continuing = false;  // this end reaches into the next track
    bool endDecided = false;
    // Handed over by the track before (guarded by the library's streamsLock).
    std::vector<int16_t> prime;
    int64_t primeInputBase = 0;
    int64_t primeOutputBase = 0;
    bool primePending = false;
    int primeRate = 0;  // the output rate the prime was worked out for
    uint32_t primeEpoch = 0;  // the start it primes: a seek to an older one leaves it pending
};

namespace {

void markStalled(SoundStream* stream) {
    stream->stalled.store(true);
    Library& sound = library();
    sound.fatalFileError.store(true);
    std::lock_guard<std::mutex> hold(sound.streamsLock);
    stream->hadFatalError = true;
}

// Reads source frames into `to`; answers the count, with atEnd or a stall noted.
int readSource(SoundStream* stream, int16_t* to, int frames) {
    Decoder& decoder = *stream->decoder;
    int got = readSourceFrames(decoder.source, to, frames);
    if (decoder.source->readFailed)
        markStalled(stream);
    else if (got == 0)
        decoder.atEnd = true;
    return got;
}

void publish(SoundStream* stream, uint32_t slot, bool first, bool last) {
    stream->ring.written.store(slot + 1, std::memory_order_release);
    // A waiting mixer wants a batch, not every chunk: each wake costs it a sleep. The first
    // chunk after opening or a seek is what a device's mixer waits for.
    uint32_t used = slot + 1 - stream->ring.consumed.load(std::memory_order_acquire);
    if (used == CLOCKED_BATCH_CHUNKS || first || last) signalProgress();
}

constexpr int HEAD_FRAMES = 4096;
constexpr int FILTER_REACH_FRAMES = 2048;  // more than the resampler's filter reaches, either side
constexpr int TAIL_FRAMES = 8192;

void noteSource(SoundStream* stream, const int16_t* frames, int count) {
    Decoder& decoder = *stream->decoder;
    decoder.tail.insert(decoder.tail.end(), frames, frames + size_t(count) * 2);
    // Cut back to the last TAIL_FRAMES once it holds twice that: a move per few blocks, not per block.
    if (decoder.tail.size() > size_t(TAIL_FRAMES) * 4)
        decoder.tail.erase(decoder.tail.begin(), decoder.tail.end() - size_t(TAIL_FRAMES) * 2);
    if (decoder.headReady.load(std::memory_order_relaxed) || decoder.seekBase != 0) return;
    size_t wanted = size_t(HEAD_FRAMES) * 2 - decoder.head.size();
    decoder.head.insert(decoder.head.end(), frames, frames + std::min(wanted, size_t(count) * 2));
    if (decoder.head.size() >= size_t(HEAD_FRAMES) * 2) {
        decoder.headReady.store(true, std::memory_order_release);
        signalProgress();  // the end of the stream before may be waiting for it
    }
}

// The stream queued after this one when it may continue this one's signal: same rate, still
// waiting at its start. Called with the library's streamsLock held.
SoundStream* joinableFollower(SoundStream* stream) {
    Library& sound = library();
    SoundStream* next = stream->follower.load();
    if (!next || !next->decoder || std::find(sound.streams.begin(), sound.streams.end(), next) == sound.streams.end())
        return nullptr;
    // Only a stream still waiting at its start: one played by hand or sought is left alone.
    // From the atomics, not the next decoder's own fields: its thread changes them when the
    // stream is decoded to another rate.
    if (next->outputRate.load() == next->sourceRate || next->sourceRate != stream->sourceRate ||
        next->outputRate.load() != stream->outputRate.load() || next->channel.load() >= 0 ||
        !next->queued.load() || next->seekTarget.load() != 0 || stream->stalled.load())
        return nullptr;
    return next;
}

constexpr auto CLOCKED_HEAD_WAIT = std::chrono::seconds(10);
constexpr auto DEVICE_HEAD_WAIT = std::chrono::milliseconds(100);

// At the end of the file, before the join is decided: a stream that may continue this one
// but is still decoding its first frames is waited for, so that whether the two are resampled
// as one signal does not depend on which thread ran first. A clocked output waits as long as
// its mixer waits for any decoder; on a device the wait takes at most half of what this
// stream's ring still holds, so the device stays covered (the decoder is far faster than it).
void awaitFollowerHead(SoundStream* stream) {
    Library& sound = library();
    auto deadline = std::chrono::steady_clock::now() + CLOCKED_HEAD_WAIT;
    if (!sound.clocked) {
        uint32_t held = stream->ring.written.load(std::memory_order_relaxed) -
                        stream->ring.consumed.load(std::memory_order_acquire);
        auto cover = std::chrono::microseconds(int64_t(held) * CHUNK_FRAMES * 500000 / std::max(1, sound.deviceRate));
        deadline = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(cover, DEVICE_HEAD_WAIT);
    }
    for (;;) {
        uint64_t seen = sound.progressSignals.load();
        {
            std::lock_guard<std::mutex> hold(sound.streamsLock);
            SoundStream* next = joinableFollower(stream);
            // Its first frames are collected only on its first pass from the start.
            if (!next || next->decoder->headReady.load(std::memory_order_acquire) || next->seekTarget.load() != 0 ||
                next->stalled.load() || next->quit.load())
                return;
        }
        if (!waitForSignalAfter(seen, deadline)) return;
    }
}

// At the end of the file: when the stream queued after this one is at the same rate and still
// waits, its first frames finish this one and it starts again primed with this one's end.
void decideEnd(SoundStream* stream) {
    Decoder& decoder = *stream->decoder;
    decoder.endDecided = true;
    if (decoder.seekBase == 0 && !decoder.headReady.exchange(true, std::memory_order_acq_rel))
        signalProgress();  // a file shorter than the head: all of it is the head
    awaitFollowerHead(stream);
    Library& sound = library();
    std::lock_guard<std::mutex> hold(sound.streamsLock);
    SoundStream* next = joinableFollower(stream);
    if (!next || !next->decoder->headReady.load(std::memory_order_acquire)) return;
    Decoder& after = *next->decoder;
    int64_t inputBase = decoder.resampler.inputBase + decoder.resampler.inputSeen;
    // Ours has the same rates as the next one's, and is this thread's to read.
    int length = primeLength(decoder.resampler, inputBase, FILTER_REACH_FRAMES);
    if (length < FILTER_REACH_FRAMES || size_t(length) * 2 > decoder.tail.size()) return;
    decoder.following = after.head;
    decoder.continuing = true;
    after.prime.assign(decoder.tail.end() - size_t(length) * 2, decoder.tail.end());
    after.primeInputBase = inputBase;
    after.primeOutputBase = (inputBase * decoder.outputRate + stream->sourceRate - 1) / stream->sourceRate;
    after.primeRate = decoder.outputRate;
    after.primePending = true;
    // The next stream decodes its start again, primed; nobody reads its ring while it waits.
    next->seekTarget.store(0);
    next->ring.consumed.store(next->ring.written.load(std::memory_order_acquire));
    next->chunkOffset = 0;
    {
        std::lock_guard<std::mutex> position(next->positionLock);
        after.primeEpoch = next->epoch.fetch_add(1, std::memory_order_release) + 1;
        next->heardBase = 0;
        next->heardDevice = 0;
        next->ended.store(false);
    }
    wakeDecoder(next);
}

void produceChunk(SoundStream* stream) {
    Decoder& decoder = *stream->decoder;
    uint32_t slot = stream->ring.written.load(std::memory_order_relaxed);
    Chunk& chunk = stream->ring.chunks[slot % CHUNK_COUNT];
    chunk.epoch = decoder.epoch;
    chunk.seekBase = decoder.seekBase;
    chunk.deviceIndex = decoder.deviceIndex;
    chunk.rate = decoder.outputRate;
    chunk.last = false;
    chunk.frames = 0;
    if (!decoder.resampling) {
        chunk.frames = readSource(stream, chunk.samples, CHUNK_FRAMES);
    } else {
        chunk.frames = resample(decoder.resampler, nullptr, 0, chunk.samples, CHUNK_FRAMES);
        while (chunk.frames < CHUNK_FRAMES && !stream->stalled.load()) {
            if (decoder.atEnd) {
                if (!decoder.endDecided) decideEnd(stream);
                int made = decoder.continuing
                               ? finishResampler(decoder.resampler, decoder.following.data(),
                                                 int(decoder.following.size() / 2), chunk.samples + chunk.frames * 2,
                                                 CHUNK_FRAMES - chunk.frames)
                               : flushResampler(decoder.resampler, chunk.samples + chunk.frames * 2,
                                                CHUNK_FRAMES - chunk.frames);
                chunk.frames += made;
                if (chunk.frames < CHUNK_FRAMES) decoder.flushed = true;
                break;
            }
            int got = readSource(stream, decoder.sourceBlock.data(), SOURCE_BLOCK_FRAMES);
            noteSource(stream, decoder.sourceBlock.data(), got);
            chunk.frames += resample(decoder.resampler, decoder.sourceBlock.data(), got,
                                     chunk.samples + chunk.frames * 2, CHUNK_FRAMES - chunk.frames);
        }
    }
    decoder.deviceIndex += chunk.frames;
    chunk.last = decoder.atEnd && (!decoder.resampling || decoder.flushed) && !stream->stalled.load();
    if (chunk.last) {
        // Now the length is known exactly, whatever the file's header said.
        int64_t total = decoder.seekBase +
                        decoder.deviceIndex * stream->sourceRate / decoder.outputRate;
        std::lock_guard<std::mutex> hold(decoder.source->measureLock);
        stream->lengthFrames.store(total);
        if (!decoder.seekMissed) decoder.source->lengthCounted = true;
    }
    if (chunk.frames > 0 || chunk.last) publish(stream, slot, chunk.deviceIndex == 0, chunk.last);
    if (stream->stalled.load()) signalProgress();
}

// Decodes to `rate` from now on; false when the resampler can't be made for it.
bool setOutputRate(SoundStream* stream, int rate) {
    Decoder& decoder = *stream->decoder;
    decoder.outputRate = rate;
    decoder.resampling = rate != stream->sourceRate;
    if (!decoder.resampling) return true;
    decoder.sourceBlock.resize(SOURCE_BLOCK_FRAMES * 2);
    return initResampler(decoder.resampler, stream->sourceRate, rate);
}

void seekDecoder(SoundStream* stream, uint32_t epoch) {
    Decoder& decoder = *stream->decoder;
    decoder.epoch = epoch;
    int rate = stream->outputRate.load();
    if (rate != decoder.outputRate) {
        if (!setOutputRate(stream, rate)) {
            markStalled(stream);
            return;
        }
    }
    int64_t target = stream->seekTarget.load();
    const int64_t reached = seekSource(decoder.source, target);
    decoder.seekBase = reached >= 0 ? reached : target;
    decoder.seekMissed = reached < 0;
    decoder.deviceIndex = 0;
    decoder.flushed = false;
    decoder.endDecided = false;
    decoder.continuing = false;
    decoder.tail.clear();
    // The first frames are taken on a pass from the start (the first, or the first again at
    // another rate); a pass cut short by a seek takes them again.
    if (!decoder.headReady.load(std::memory_order_acquire)) decoder.head.clear();
    if (decoder.resampling) {
        resetResampler(decoder.resampler);
        std::lock_guard<std::mutex> hold(library().streamsLock);
        // Primed again while the decoder was on its way to the start before: that start is
        // already stale, and the prime is the next one's.
        bool later = int32_t(decoder.primeEpoch - epoch) > 0;
        // A prime worked out for another rate (the stream was decoded again since) does not fit.
        if (decoder.primePending && target == 0 && !later && decoder.primeRate == decoder.outputRate) {
            primeResampler(decoder.resampler, decoder.prime.data(), int(decoder.prime.size() / 2),
                           decoder.primeInputBase, decoder.primeOutputBase);
        }
        if (!later) decoder.primePending = false;
    } else {
        std::lock_guard<std::mutex> hold(library().streamsLock);
        decoder.primePending = false;  // decoded at its own rate: nothing to prime
    }
    if (reached >= 0) {
        decoder.atEnd = false;
        stream->stalled.store(false);
    } else if (decoder.source->readFailed) {
        markStalled(stream);
    } else {
        decoder.atEnd = true;  // past the end: the next chunk says so
    }
}

bool hasWork(SoundStream* stream) {
    Decoder& decoder = *stream->decoder;
    if (stream->quit.load() || stream->epoch.load(std::memory_order_acquire) != decoder.epoch) return true;
    uint32_t used = stream->ring.written.load(std::memory_order_relaxed) -
                    stream->ring.consumed.load(std::memory_order_acquire);
    if (used >= CHUNK_COUNT || stream->stalled.load()) return false;
    return !decoder.atEnd || (decoder.resampling && !decoder.flushed);
}

void runDecoder(SoundStream* stream) {
    Decoder& decoder = *stream->decoder;
    while (!stream->quit.load()) {
        uint32_t seen = stream->wake.load();
        uint32_t wanted = stream->epoch.load(std::memory_order_acquire);
        if (wanted != decoder.epoch) {
            seekDecoder(stream, wanted);
            if (decoder.atEnd) produceChunk(stream);
            continue;
        }
        if (hasWork(stream)) {
            produceChunk(stream);
            continue;
        }
        // Announce the sleep, then look once more, so that a consumer's wake is never lost.
        stream->decoderSleeping.store(true);
        signalProgress();  // a mixer waiting for a batch takes what there is
        if (!hasWork(stream)) stream->wake.wait(seen);
        stream->decoderSleeping.store(false);
    }
}

// Measures the file on a handle of its own, so that the decoder plays on meanwhile.
void runScanner(SoundStream* stream) {
    Source& source = *stream->decoder->source;
    FileHandle* file = openHostFileForReading(stream->hostPath);
    const int64_t length = file ? measureSource(&source, file) : -1;
    if (file) closeFile(file);
    {
        std::lock_guard<std::mutex> hold(source.measureLock);
        if (length >= 0 && !source.lengthCounted) stream->lengthFrames.store(length);
        source.measureFinished.store(true);
    }
    source.measureProgress.notify_all();
}

bool abandonDecoder(Decoder* decoder, int errorCode) {
    setError(errorCode);
    closeSource(decoder->source);
    closeFile(decoder->file);
    delete decoder;
    return false;
}

}  // namespace

void waitWhileMeasuringHeld(const Source& source) {
    while (measuringHeld.load() && !source.cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void holdBackgroundMeasuring(bool held) { measuringHeld.store(held); }

bool openDecoder(SoundStream* stream, const std::string& hostPath) {
    FileHandle* file = openHostFileForReading(hostPath);
    if (!file) {
        setError(SOUND_ERROR_FILE_NOT_FOUND);
        return false;
    }
    auto* decoder = new Decoder;
    decoder->file = file;
    bool readFailed = false;
    decoder->source = openSource(sniffMusicKind(file), file, readFailed);
    if (!decoder->source) return abandonDecoder(decoder, readFailed ? SOUND_ERROR_FILE_BAD : SOUND_ERROR_FILE_FORMAT);
    const int rate = decoder->source->rate;
    stream->lengthFrames.store(decoder->source->lengthFrames);
    // A format whose headers give its exact length has nothing to measure.
    const bool measures = sourceMeasures(decoder->source);
    if (!measures) decoder->source->measureFinished.store(true);
    stream->hostPath = hostPath;
    stream->sourceRate = rate;
    const int outputRate = outputRateForNewStream(rate);
    stream->outputRate.store(outputRate);
    stream->heardRate = outputRate;
    stream->decoder = decoder;
    if (!setOutputRate(stream, outputRate)) {
        stream->decoder = nullptr;
        return abandonDecoder(decoder, SOUND_ERROR_FILE_FORMAT);
    }
    decoder->thread = std::thread(runDecoder, stream);
    if (measures) decoder->scanner = std::thread(runScanner, stream);
    return true;
}

bool isStreamMeasured(SoundStream* stream) {
    return stream && stream->decoder && stream->decoder->source->measureFinished.load();
}

void closeDecoder(SoundStream* stream) {
    Decoder* decoder = stream->decoder;
    if (!decoder) return;
    {
        std::lock_guard<std::mutex> hold(decoder->source->measureLock);
        decoder->source->cancelled.store(true);
        stream->quit.store(true);
    }
    decoder->source->measureProgress.notify_all();
    wakeDecoder(stream);
    decoder->thread.join();
    if (decoder->scanner.joinable()) decoder->scanner.join();
    closeSource(decoder->source);
    closeFile(decoder->file);
    delete decoder;
    stream->decoder = nullptr;
}

}  // namespace platform::sound
