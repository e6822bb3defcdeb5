// MP3 through libmpg123, reading through a buffer in front of the platform's file layer.
//
// Lengths: at open the frame headers are walked (a few milliseconds for an hour of music),
// which counts the frames that are really there, padding bits and all, and gives a quick seek
// index; the header's own count (a LAME/Xing tag, with the encoder's delay and padding) is
// taken where the file holds it whole. The background measure then scans the file with a
// second handle for the decoder's own count and index, which replace the walk's where they
// differ (a stream broken in the middle), so that neither the first sample nor a far seek
// waits for the whole file to be read.
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/sound/frame_index.h"
#include "platform/sound/sound_testing.h"
#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

// libmpg123 reads a few bytes at a time (a header, then a frame); a buffer in front of the
// file layer turns that into one read per 64 KiB.
constexpr size_t READ_BUFFER_BYTES = 64 * 1024;
// A seek waits this long at most for the quick index, which a background walk brings in a few
// milliseconds where the open didn't walk the frames.
constexpr auto INDEX_WAIT = std::chrono::milliseconds(200);
// About this many entries whatever the length: a seek then walks a few dozen frames at most.
constexpr int64_t QUICK_INDEX_ENTRIES = 4096;

std::atomic<bool> quickIndexOnly{false};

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

struct Mp3 {
    FileReader reader;
    mpg123_handle* handle = nullptr;
    bool quickIndexOnly = false;  // as asked when the stream was opened
    int64_t firstFrame = -1;  // where the decoder's frame 0 starts
    // What the file's LAME tag says, read at open: its frame count (-1 without a tag), the
    // length it gives after the gapless cut, and the samples cut at the start.
    int64_t tagFrames = -1;
    int64_t tagSamples = 0;
    int64_t startCut = 0;
    int samplesPerFrame = 0;
    bool walkedAtOpen = false;  // else the measure walks for the quick index
    // Seek indexes handed from the measure to the decoder: first the quick walk's, then the
    // decoder's own scan's, each replacing the one before (guarded by the source's measureLock).
    std::vector<off_t> index;
    off_t indexStep = 0;
    int indexGeneration = 0;
    int installedGeneration = 0;  // the decoder thread's own
};

Mp3& mp3Of(Source& source) { return *static_cast<Mp3*>(source.handle); }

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

void installIndex(Source& source) {
    Mp3& mp3 = mp3Of(source);
    std::lock_guard<std::mutex> hold(source.measureLock);
    if (mp3.installedGeneration == mp3.indexGeneration) return;
    mp3.installedGeneration = mp3.indexGeneration;
    if (!mp3.index.empty()) mpg123_set_index(mp3.handle, mp3.index.data(), mp3.indexStep, mp3.index.size());
}

void offerIndex(Source& source, std::vector<off_t> index, off_t step) {
    Mp3& mp3 = mp3Of(source);
    {
        std::lock_guard<std::mutex> hold(source.measureLock);
        mp3.index = std::move(index);
        mp3.indexStep = step;
        ++mp3.indexGeneration;
    }
    source.measureProgress.notify_all();
}

int64_t readAt(void* source, int64_t offset, uint8_t* to, size_t bytes) {
    auto* reader = static_cast<FileReader*>(source);
    if (reader->cancel && reader->cancel->load(std::memory_order_relaxed)) return -1;
    if (!seekFile(reader->file, offset)) return -1;
    return readFile(reader->file, to, bytes);
}

// Offers the quick index and answers the number of whole frames walked, -1 when the frames
// can't be walked (free format, no size).
int64_t walkQuickIndex(Source& source, FileReader& reader) {
    Mp3& mp3 = mp3Of(source);
    uint8_t header[4];
    if (mp3.firstFrame < 0 || readAt(&reader, mp3.firstFrame, header, 4) != 4) return -1;
    int bytes = frameBytes(header);
    if (bytes == 0 || reader.size <= 0) return -1;
    int64_t step = std::max<int64_t>(1, (reader.size / bytes) / QUICK_INDEX_ENTRIES + 1);
    FrameIndex walked;
    if (!walkFrames(readAt, &reader, mp3.firstFrame, step, reader.size, walked) || source.cancelled.load())
        return -1;
    offerIndex(source, std::vector<off_t>(walked.offsets.begin(), walked.offsets.end()), off_t(walked.step));
    return walked.frames;
}

long handleState(mpg123_handle* handle, mpg123_state key) {
    long value = -1;
    double ignored = 0.0;
    return mpg123_getstate(handle, key, &value, &ignored) == MPG123_OK ? value : -1;
}

// Reads what the LAME tag says (before any frame is decoded, while its count is the tag's).
void readLameTag(Mp3& mp3) {
    mpg123_handle* handle = mp3.handle;
    mp3.samplesPerFrame = std::max(0, mpg123_spf(handle));
    const long encoderDelay = handleState(handle, MPG123_ENC_DELAY);
    const off_t frames = mpg123_framelength(handle);
    const off_t samples = mpg123_length(handle);
    if (encoderDelay < 0 || frames <= 0 || samples <= 0) return;
    mp3.tagFrames = int64_t(frames);
    mp3.tagSamples = int64_t(samples);
    mp3.startCut = encoderDelay + std::max(0L, handleState(handle, MPG123_DEC_DELAY));
}

// Whether the file holds every byte its LAME tag counts; then the tag's length is the length,
// and the frames needn't be walked before the first sample.
bool tagCoversFile(Mp3& mp3) {
    if (mp3.tagFrames < 0 || mp3.firstFrame < 0) return false;
    InfoTag tag;
    if (!findInfoTag(readAt, &mp3.reader, mp3.firstFrame, tag) || tag.bytes <= 0) return false;
    return mp3.reader.size >= 0 && tag.start + tag.bytes <= mp3.reader.size;
}

// The samples that decoding `frames` whole frames gives: every frame's without a LAME tag;
// with one, the tag's own length when the file holds all its frames, else what is there
// less the cut at the start (a truncated file).
int64_t samplesOfFrames(const Mp3& mp3, int64_t frames) {
    const int64_t all = frames * mp3.samplesPerFrame;
    if (mp3.tagFrames < 0) return all;
    if (frames >= mp3.tagFrames) return mp3.tagSamples;
    return std::clamp<int64_t>(all - mp3.startCut, 0, mp3.tagSamples);
}

void closeMp3(Source& source) {
    auto* mp3 = static_cast<Mp3*>(source.handle);
    if (!mp3) return;
    if (mp3->handle) mpg123_delete(mp3->handle);
    delete mp3;
    source.handle = nullptr;
}

// The format, first frame and length as far as the file's start tells them.
bool openMp3(Source& source) {
    auto* mp3 = new Mp3;
    source.handle = mp3;
    mp3->reader.file = source.file;
    mp3->reader.size = source.fileSize;
    mp3->quickIndexOnly = quickIndexOnly.load();
    mp3->handle = newHandle(mp3->reader);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    int result = mp3->handle ? mpg123_getformat(mp3->handle, &rate, &channels, &encoding) : MPG123_ERR;
    if (result != MPG123_OK || rate <= 0) {
        source.readFailed = mp3->reader.failed;
        closeMp3(source);
        return false;
    }
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(mp3->handle, &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0)
        mp3->firstFrame = int64_t(offsets[0]);
    readLameTag(*mp3);
    const int64_t walkedFrames = tagCoversFile(*mp3) ? -1 : walkQuickIndex(source, mp3->reader);
    mp3->walkedAtOpen = walkedFrames >= 0;
    if (mp3->tagFrames >= 0 && !mp3->walkedAtOpen) {
        source.lengthFrames = mp3->tagSamples;
    } else if (walkedFrames > 0) {
        source.lengthFrames = samplesOfFrames(*mp3, walkedFrames);
    } else {
        // Free format: the library's guess from the size until the scan has counted.
        off_t length = mpg123_length(mp3->handle);
        source.lengthFrames = length > 0 ? int64_t(length) : 0;
    }
    source.rate = int(rate);
    return true;
}

int readMp3(Source& source, int16_t* to, int frames) {
    if (source.atEnd) return 0;
    installIndex(source);
    Mp3& mp3 = mp3Of(source);
    size_t done = 0;
    int result = MPG123_OK;
    do {
        result = mpg123_read(mp3.handle, to, size_t(frames) * 4, &done);
    } while (result == MPG123_NEW_FORMAT && done == 0);
    // A failed read looks like the end of the file to the decoder; it is not.
    if (mp3.reader.failed)
        source.readFailed = true;
    else if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
        source.atEnd = true;  // the end, or a broken stream that can't be resynced
    return int(done / 4);
}

int64_t seekMp3(Source& source, int64_t frame) {
    Mp3& mp3 = mp3Of(source);
    {
        // Without an index a far seek reads its way frame by frame. The quick one is there from
        // the open when the frames were walked for the length; otherwise the background walk
        // brings it in a few milliseconds.
        std::unique_lock<std::mutex> hold(source.measureLock);
        source.measureProgress.wait_for(hold, INDEX_WAIT, [&] {
            return mp3.indexGeneration > 0 || source.measureFinished.load() || source.cancelled.load();
        });
    }
    installIndex(source);
    mp3.reader.failed = false;
    const off_t reached = mpg123_seek(mp3.handle, off_t(frame), SEEK_SET);
    source.readFailed = mp3.reader.failed;
    return reached >= 0 ? int64_t(reached) : -1;
}

int64_t measureMp3(Source& source, FileHandle* file) {
    Mp3& mp3 = mp3Of(source);
    FileReader reader;
    reader.file = file;
    reader.size = fileSize(file);
    reader.cancel = &source.cancelled;
    if (!mp3.walkedAtOpen) walkQuickIndex(source, reader);
    waitWhileMeasuringHeld(source);
    if (mp3.quickIndexOnly) return -1;
    // The decoder's own scan is the authority on frames; its index replaces the quick one.
    int64_t length = -1;
    mpg123_handle* handle = newHandle(reader);
    if (handle && mpg123_scan(handle) == MPG123_OK && !reader.failed && !source.cancelled.load()) {
        off_t frames = mpg123_framelength(handle);
        if (frames > 0) length = samplesOfFrames(mp3, int64_t(frames));
        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index(handle, &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0)
            offerIndex(source, std::vector<off_t>(offsets, offsets + fill), step);
    }
    if (handle) mpg123_delete(handle);
    return length;
}

}  // namespace

const SourceFormat MP3_FORMAT{openMp3, readMp3, seekMp3, closeMp3, measureMp3, nullptr};

void useQuickSeekIndexOnly(bool only) { quickIndexOnly.store(only); }

int quickSeekIndexDisagreement(const char* path8) {
    if (!path8) return -1;
    FileReader reader;
    reader.file = openHostFileForReading(hostPathOf8(path8));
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

}  // namespace platform::sound
