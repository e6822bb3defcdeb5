// The decoding side of a stream: a libmpg123 handle reading through the platform's file
// layer (so that read faults reach us), owned by one thread that decodes ahead into the
// stream's ring and resamples to the device's rate when the rates differ.
//
// MP3 lengths: at open the frame headers are walked (a few milliseconds for an hour of music),
// which counts the frames that are really there, padding bits and all, and gives a quick seek
// index; the header's own count (a LAME/Xing tag, with the encoder's delay and padding) is
// taken where the file holds it whole. A short-lived scanner thread then scans the file with a
// second handle for the decoder's own count and index, which replace the walk's where they
// differ (a stream broken in the middle), so that neither the first sample nor a far seek
// waits for the whole file to be read.
#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/sound/frame_index.h"
#include "platform/sound/resampler.h"
#include "platform/sound/sound_internal.h"
#include "platform/sound/source.h"

namespace platform::sound {

namespace {

// libmpg123 reads a few bytes at a time (a header, then a frame); a buffer in front of the
// file layer turns that into one read per 64 KiB.
constexpr size_t READ_BUFFER_BYTES = 64 * 1024;

struct FileReader {
    FileHandle* file = nullptr;
    int64_t position = 0;  // where libmpg123 stands
    int64_t size = -1;
    bool failed = false;
    const std::atomic<bool>* cancel = nullptr;
    std::vector<uint8_t> buffer;
    int64_t bufferStart = 0;  // file offset of buffer[0]
    size_t bufferFill = 0;
};

ssize_t readFromFile(void* handle, void* to, size_t bytes) {
    auto* reader = static_cast<FileReader*>(handle);
    if (reader->cancel && reader->cancel->load(std::memory_order_relaxed)) return -1;
    auto* out = static_cast<uint8_t*>(to);
    size_t done = 0;
    while (done < bytes) {
        int64_t inBuffer = reader->position - reader->bufferStart;
        if (inBuffer >= 0 && inBuffer < int64_t(reader->bufferFill)) {
            size_t count = std::min(bytes - done, reader->bufferFill - size_t(inBuffer));
            std::memcpy(out + done, reader->buffer.data() + inBuffer, count);
            done += count;
            reader->position += int64_t(count);
            continue;
        }
        if (reader->buffer.empty()) reader->buffer.resize(READ_BUFFER_BYTES);
        if (!seekFile(reader->file, reader->position)) {
            reader->failed = true;
            return done > 0 ? ssize_t(done) : -1;
        }
        int64_t got = readFile(reader->file, reader->buffer.data(), reader->buffer.size());
        if (got < 0) {
            reader->failed = true;
            reader->bufferFill = 0;
            return done > 0 ? ssize_t(done) : -1;
        }
        reader->bufferStart = reader->position;
        reader->bufferFill = size_t(got);
        if (got == 0) break;
    }
    return ssize_t(done);
}

off_t seekInFile(void* handle, off_t offset, int whence) {
    auto* reader = static_cast<FileReader*>(handle);
    int64_t target = offset;
    if (whence == SEEK_CUR) target = reader->position + offset;
    if (whence == SEEK_END) {
        if (reader->size < 0) return -1;
        target = reader->size + offset;
    }
    if (target < 0) return -1;
    // The file is sought when the buffer is refilled.
    reader->position = target;
    return off_t(target);
}

mpg123_handle* newHandle(FileReader& reader) {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return nullptr;
    // Gapless: the encoder's delay and padding, told by the LAME tag, are never heard.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(handle, readFromFile, seekInFile, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, &reader) != MPG123_OK) {
        mpg123_delete(handle);
        return nullptr;
    }
    return handle;
}

constexpr int SOURCE_BLOCK_FRAMES = 1152;
constexpr auto INDEX_WAIT = std::chrono::milliseconds(200);

std::atomic<bool> quickIndexOnly{false};
std::atomic<bool> measuringHeld{false};

}  // namespace

struct Decoder {
    FileReader reader;
    mpg123_handle* handle = nullptr;
    Source* source = nullptr;  // instead of the handle, for FLAC, Ogg Vorbis and Opus
    Resampler resampler;
    bool resampling = false;
    int outputRate = 0;  // what the resampler makes (the source's rate without it)
    std::vector<int16_t> sourceBlock;
    std::thread thread;

    // The decoder thread's own.
    uint32_t epoch = 0;
    int64_t seekBase = 0;
    int64_t deviceIndex = 0;
    bool atEnd = false;
    bool flushed = false;  // at the end, the resampler has given out what it held
    bool seekMissed = false;  // the last seek found no frame there: seekBase is only the target

    std::thread scanner;
    std::atomic<bool> scanCancel{false};
    bool quickIndexOnly = false;  // as asked when the stream was opened
    // Seek indexes handed from the scanner to the decoder: first the quick walk's, then the
    // decoder's own scan's, each replacing the one before.
    int64_t firstFrame = -1;  // where the decoder's frame 0 starts
    // What the file's LAME tag says, read at open: its frame count (-1 without a tag), the
    // length it gives after the gapless cut, and the samples cut at the start.
    int64_t tagFrames = -1;
    int64_t tagSamples = 0;
    int64_t startCut = 0;
    int samplesPerFrame = 0;
    bool walkedAtOpen = false;  // else the scanner walks for the quick index
    std::mutex indexLock;
    std::condition_variable indexArrived;
    std::vector<off_t> index;
    off_t indexStep = 0;
    int indexGeneration = 0;
    int installedGeneration = 0;
    std::atomic<bool> scanFinished{false};
    // The decoder has played the file to its end and counted what was there; a scan that ends
    // later must not undo that (on a cut file it counts the partial last frame as well).
    bool lengthCounted = false;  // guarded by indexLock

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
    if (decoder.source) {
        int got = readSourceFrames(decoder.source, to, frames);
        if (sourceReadFailed(decoder.source))
            markStalled(stream);
        else if (got == 0)
            decoder.atEnd = true;
        return got;
    }
    size_t done = 0;
    int result = MPG123_OK;
    do {
        result = mpg123_read(decoder.handle, to, size_t(frames) * 4, &done);
    } while (result == MPG123_NEW_FORMAT && done == 0);
    // A failed read looks like the end of the file to the decoder; it is not.
    if (decoder.reader.failed)
        markStalled(stream);
    else if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
        decoder.atEnd = true;  // the end, or a broken stream that can't be resynced
    return int(done / 4);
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
    if (!next->decoder->resampling || next->sourceRate != stream->sourceRate ||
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
    int length = primeLength(after.resampler, inputBase, FILTER_REACH_FRAMES);
    if (length < FILTER_REACH_FRAMES || size_t(length) * 2 > decoder.tail.size()) return;
    decoder.following = after.head;
    decoder.continuing = true;
    after.prime.assign(decoder.tail.end() - size_t(length) * 2, decoder.tail.end());
    after.primeInputBase = inputBase;
    after.primeOutputBase = (inputBase * decoder.outputRate + stream->sourceRate - 1) / stream->sourceRate;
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
        std::lock_guard<std::mutex> hold(decoder.indexLock);
        stream->lengthFrames.store(total);
        if (!decoder.seekMissed) decoder.lengthCounted = true;
    }
    if (chunk.frames > 0 || chunk.last) publish(stream, slot, chunk.deviceIndex == 0, chunk.last);
    if (stream->stalled.load()) signalProgress();
}

void installIndex(Decoder& decoder);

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
        {
            // A start primed by the stream before at the old rate no longer fits.
            std::lock_guard<std::mutex> hold(library().streamsLock);
            decoder.primePending = false;
        }
        if (!setOutputRate(stream, rate)) {
            markStalled(stream);
            return;
        }
    }
    {
        // Without an index a far seek reads its way frame by frame. The quick one is there from
        // the open when the frames were walked for the length; otherwise the background walk
        // brings it in a few milliseconds.
        std::unique_lock<std::mutex> hold(decoder.indexLock);
        decoder.indexArrived.wait_for(hold, INDEX_WAIT, [&] {
            return decoder.indexGeneration > 0 || decoder.scanFinished.load() || stream->quit.load();
        });
    }
    installIndex(decoder);
    int64_t target = stream->seekTarget.load();
    decoder.reader.failed = false;
    off_t reached = -1;
    if (decoder.source) {
        reached = off_t(seekSource(decoder.source, target));
        decoder.reader.failed = sourceReadFailed(decoder.source);
    } else {
        reached = mpg123_seek(decoder.handle, off_t(target), SEEK_SET);
    }
    decoder.seekBase = reached >= 0 ? int64_t(reached) : target;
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
        if (decoder.primePending && target == 0 && !later) {
            primeResampler(decoder.resampler, decoder.prime.data(), int(decoder.prime.size() / 2),
                           decoder.primeInputBase, decoder.primeOutputBase);
        }
        if (!later) decoder.primePending = false;
    }
    if (reached >= 0) {
        decoder.atEnd = false;
        stream->stalled.store(false);
    } else if (decoder.reader.failed) {
        markStalled(stream);
    } else {
        decoder.atEnd = true;  // past the end: the next chunk says so
    }
}

void installIndex(Decoder& decoder) {
    std::lock_guard<std::mutex> hold(decoder.indexLock);
    if (decoder.installedGeneration == decoder.indexGeneration) return;
    decoder.installedGeneration = decoder.indexGeneration;
    if (!decoder.index.empty())
        mpg123_set_index(decoder.handle, decoder.index.data(), decoder.indexStep, decoder.index.size());
}

void offerIndex(Decoder& decoder, std::vector<off_t> index, off_t step) {
    {
        std::lock_guard<std::mutex> hold(decoder.indexLock);
        decoder.index = std::move(index);
        decoder.indexStep = step;
        ++decoder.indexGeneration;
    }
    decoder.indexArrived.notify_all();
}

int64_t readAt(void* source, int64_t offset, uint8_t* to, size_t bytes) {
    auto* reader = static_cast<FileReader*>(source);
    if (reader->cancel && reader->cancel->load(std::memory_order_relaxed)) return -1;
    if (!seekFile(reader->file, offset)) return -1;
    return readFile(reader->file, to, bytes);
}

// About this many entries whatever the length: a seek then walks a few dozen frames at most.
constexpr int64_t QUICK_INDEX_ENTRIES = 4096;

// Offers the quick index and answers the number of whole frames walked, -1 when the frames
// can't be walked (free format, no size).
int64_t walkQuickIndex(Decoder& decoder, FileReader& reader) {
    uint8_t header[4];
    if (decoder.firstFrame < 0 || readAt(&reader, decoder.firstFrame, header, 4) != 4) return -1;
    int bytes = frameBytes(header);
    if (bytes == 0 || reader.size <= 0) return -1;
    int64_t step = std::max<int64_t>(1, (reader.size / bytes) / QUICK_INDEX_ENTRIES + 1);
    FrameIndex walked;
    if (!walkFrames(readAt, &reader, decoder.firstFrame, step, reader.size, walked) || decoder.scanCancel.load())
        return -1;
    offerIndex(decoder, std::vector<off_t>(walked.offsets.begin(), walked.offsets.end()), off_t(walked.step));
    return walked.frames;
}

long handleState(mpg123_handle* handle, mpg123_state key) {
    long value = -1;
    double ignored = 0.0;
    return mpg123_getstate(handle, key, &value, &ignored) == MPG123_OK ? value : -1;
}

// Reads what the LAME tag says (before any frame is decoded, while its count is the tag's).
void readLameTag(Decoder& decoder) {
    mpg123_handle* handle = decoder.handle;
    decoder.samplesPerFrame = std::max(0, mpg123_spf(handle));
    const long encoderDelay = handleState(handle, MPG123_ENC_DELAY);
    const off_t frames = mpg123_framelength(handle);
    const off_t samples = mpg123_length(handle);
    if (encoderDelay < 0 || frames <= 0 || samples <= 0) return;
    decoder.tagFrames = int64_t(frames);
    decoder.tagSamples = int64_t(samples);
    decoder.startCut = encoderDelay + std::max(0L, handleState(handle, MPG123_DEC_DELAY));
}

// Whether the file holds every byte its LAME tag counts; then the tag's length is the length,
// and the frames needn't be walked before the first sample.
bool tagCoversFile(Decoder& decoder) {
    if (decoder.tagFrames < 0 || decoder.firstFrame < 0) return false;
    InfoTag tag;
    if (!findInfoTag(readAt, &decoder.reader, decoder.firstFrame, tag) || tag.bytes <= 0) return false;
    return decoder.reader.size >= 0 && tag.start + tag.bytes <= decoder.reader.size;
}

// The samples that decoding `frames` whole frames gives: every frame's without a LAME tag;
// with one, the tag's own length when the file holds all its frames, else what is there
// less the cut at the start (a truncated file).
int64_t samplesOfFrames(const Decoder& decoder, int64_t frames) {
    const int64_t all = frames * decoder.samplesPerFrame;
    if (decoder.tagFrames < 0) return all;
    if (frames >= decoder.tagFrames) return decoder.tagSamples;
    return std::clamp<int64_t>(all - decoder.startCut, 0, decoder.tagSamples);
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
        installIndex(decoder);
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

void runScanner(SoundStream* stream) {
    Decoder& decoder = *stream->decoder;
    FileReader reader;
    reader.file = openHostFileForReading(stream->hostPath);
    if (!reader.file) {
        decoder.scanFinished.store(true);
        return;
    }
    reader.size = fileSize(reader.file);
    reader.cancel = &decoder.scanCancel;
    if (!decoder.walkedAtOpen) walkQuickIndex(decoder, reader);
    while (measuringHeld.load() && !decoder.scanCancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The decoder's own scan is the authority on frames; its index replaces the quick one.
    mpg123_handle* handle = decoder.quickIndexOnly ? nullptr : newHandle(reader);
    if (handle && mpg123_scan(handle) == MPG123_OK && !reader.failed && !decoder.scanCancel.load()) {
        off_t frames = mpg123_framelength(handle);
        {
            std::lock_guard<std::mutex> hold(decoder.indexLock);
            if (frames > 0 && !decoder.lengthCounted) stream->lengthFrames.store(samplesOfFrames(decoder, int64_t(frames)));
        }
        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index(handle, &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0)
            offerIndex(decoder, std::vector<off_t>(offsets, offsets + fill), step);
    }
    if (handle) mpg123_delete(handle);
    closeFile(reader.file);
    {
        std::lock_guard<std::mutex> hold(decoder.indexLock);
        decoder.scanFinished.store(true);
    }
    decoder.indexArrived.notify_all();
}

}  // namespace

namespace {

bool abandonDecoder(Decoder* decoder, int errorCode) {
    setError(errorCode);
    if (decoder->handle) mpg123_delete(decoder->handle);
    closeSource(decoder->source);
    closeFile(decoder->reader.file);
    delete decoder;
    return false;
}

// The MP3 decoder's format, first frame and length as far as the file's start tells them.
bool openMp3(SoundStream* stream, Decoder* decoder, long& rate) {
    decoder->handle = newHandle(decoder->reader);
    int channels = 0;
    int encoding = 0;
    int result = decoder->handle ? mpg123_getformat(decoder->handle, &rate, &channels, &encoding) : MPG123_ERR;
    if (result != MPG123_OK || rate <= 0) return false;
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(decoder->handle, &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0)
        decoder->firstFrame = int64_t(offsets[0]);
    readLameTag(*decoder);
    const int64_t walkedFrames = tagCoversFile(*decoder) ? -1 : walkQuickIndex(*decoder, decoder->reader);
    decoder->walkedAtOpen = walkedFrames >= 0;
    if (decoder->tagFrames >= 0 && !decoder->walkedAtOpen) {
        stream->lengthFrames.store(decoder->tagSamples);
    } else if (walkedFrames > 0) {
        stream->lengthFrames.store(samplesOfFrames(*decoder, walkedFrames));
    } else {
        // Free format: the library's guess from the size until the scan has counted.
        off_t length = mpg123_length(decoder->handle);
        stream->lengthFrames.store(length > 0 ? int64_t(length) : 0);
    }
    return true;
}

}  // namespace

bool openDecoder(SoundStream* stream, const std::string& hostPath) {
    FileHandle* file = openHostFileForReading(hostPath);
    if (!file) {
        setError(SOUND_ERROR_FILE_NOT_FOUND);
        return false;
    }
    auto* decoder = new Decoder;
    decoder->reader.file = file;
    decoder->reader.size = fileSize(file);
    long rate = 0;
    const SourceKind kind = sniffSource(file);
    if (kind != SourceKind::None) {
        bool readFailed = false;
        decoder->source = openSource(kind, file, readFailed);
        if (!decoder->source) return abandonDecoder(decoder, readFailed ? SOUND_ERROR_FILE_BAD : SOUND_ERROR_FILE_FORMAT);
        rate = sourceRate(decoder->source);
        // The stream's headers give its exact length; there is nothing to measure.
        stream->lengthFrames.store(sourceLengthFrames(decoder->source));
        decoder->scanFinished.store(true);
    } else if (!openMp3(stream, decoder, rate)) {
        return abandonDecoder(decoder, decoder->reader.failed ? SOUND_ERROR_FILE_BAD : SOUND_ERROR_FILE_FORMAT);
    }
    stream->hostPath = hostPath;
    stream->sourceRate = int(rate);
    const int outputRate = outputRateForNewStream(int(rate));
    stream->outputRate.store(outputRate);
    stream->heardRate = outputRate;
    stream->decoder = decoder;
    if (!setOutputRate(stream, outputRate)) {
        stream->decoder = nullptr;
        return abandonDecoder(decoder, SOUND_ERROR_FILE_FORMAT);
    }
    decoder->quickIndexOnly = quickIndexOnly.load();
    decoder->thread = std::thread(runDecoder, stream);
    if (!decoder->source) decoder->scanner = std::thread(runScanner, stream);
    return true;
}

void setQuickIndexOnly(bool only) { quickIndexOnly.store(only); }
void holdMeasuring(bool held) { measuringHeld.store(held); }

int quickIndexDisagreement(const std::string& hostPath) {
    FileReader reader;
    reader.file = openHostFileForReading(hostPath);
    if (!reader.file) return -1;
    reader.size = fileSize(reader.file);
    mpg123_handle* handle = newHandle(reader);
    int disagreement = -1;
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (handle && mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
        mpg123_index(handle, &offsets, &step, &fill) == MPG123_OK && fill > 0) {
        int64_t firstFrame = int64_t(offsets[0]);
        FrameIndex walked;
        if (mpg123_scan(handle) == MPG123_OK && mpg123_index(handle, &offsets, &step, &fill) == MPG123_OK &&
            walkFrames(readAt, &reader, firstFrame, 1, reader.size, walked)) {
            // Frame k of the scan is entry k / step of its index, and entry k of the walk.
            disagreement = int64_t(fill) * step >= walked.frames + step ? 1 : 0;
            for (size_t entry = 0; entry < fill && disagreement == 0; ++entry) {
                size_t frame = entry * size_t(step);
                if (frame < walked.offsets.size() && int64_t(offsets[entry]) != walked.offsets[frame]) disagreement = 1;
            }
        }
    }
    if (handle) mpg123_delete(handle);
    closeFile(reader.file);
    return disagreement;
}

bool decoderMeasured(SoundStream* stream) {
    return stream->decoder && stream->decoder->scanFinished.load();
}

void closeDecoder(SoundStream* stream) {
    Decoder* decoder = stream->decoder;
    if (!decoder) return;
    decoder->scanCancel.store(true);
    {
        std::lock_guard<std::mutex> hold(decoder->indexLock);
        stream->quit.store(true);
    }
    decoder->indexArrived.notify_all();
    wakeDecoder(stream);
    decoder->thread.join();
    if (decoder->scanner.joinable()) decoder->scanner.join();
    if (decoder->handle) mpg123_delete(decoder->handle);
    closeSource(decoder->source);
    closeFile(decoder->reader.file);
    delete decoder;
    stream->decoder = nullptr;
}

}  // namespace platform::sound
