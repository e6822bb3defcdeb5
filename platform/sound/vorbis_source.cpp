// Ogg Vorbis through libvorbisfile. Its length and seeking are exact to the sample, as the
// stream's granule positions tell them.
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

constexpr int MOST_CHANNELS = 255;

OggVorbis_File* fileOf(Source& source) { return static_cast<OggVorbis_File*>(source.handle); }

// libvorbisfile tells a failed read from the end by errno.
size_t readCallback(void* to, size_t size, size_t count, void* data) {
    int64_t got = readSourceFile(*static_cast<Source*>(data), to, size * count);
    if (got < 0) errno = EIO;
    return got > 0 ? size_t(got) / size : 0;
}

int seekCallback(void* data, ogg_int64_t offset, int whence) {
    auto& source = *static_cast<Source*>(data);
    // seekSourceFile gets a place counted from the start, so SEEK_SET passes through as it is,
    // while SEEK_END with offset 0 becomes fileSize.
    int64_t target = offset;
    if (whence == SEEK_CUR) target += source.position;
    if (whence == SEEK_END) target += source.fileSize;
    return seekSourceFile(source, target) ? 0 : -1;
}

long tellCallback(void* data) { return long(static_cast<Source*>(data)->position); }

}  // namespace

bool openVorbis(Source& source) {
    auto* file = new OggVorbis_File;
    // The null entry is the close callback: ov_clear then leaves the underlying file alone. The
    // decoder keeps &source for its callbacks, so the Source must stay at the same address until
    // closeVorbis.
    const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
    // A failed open has already cleared the decoder's own state, so only the structure itself is
    // left to free.
    if (ov_open_callbacks(&source, file, nullptr, 0, callbacks) != 0) {
        delete file;
        return false;
    }
    // Set before the checks below, because closeVorbis finds the decoder through the handle.
    source.handle = file;
    vorbis_info* info = ov_info(file, -1);
    if (!info || info->channels < 1 || info->channels > MOST_CHANNELS || info->rate <= 0) {
        closeVorbis(source);
        return false;
    }
    source.rate = int(info->rate);
    ogg_int64_t total = ov_pcm_total(file, -1);
    // ov_pcm_total answers a negative code for a stream it can't seek; that becomes 0, which
    // seekVorbis takes as an unknown length.
    source.lengthFrames = total > 0 ? int64_t(total) : 0;
    return true;
}

int readVorbis(Source& source, int16_t* to, int frames) {
    OggVorbis_File* file = fileOf(source);
    thread_local std::vector<int16_t> native;
    int done = 0;
    while (done < frames && !source.atEnd) {
        vorbis_info* info = ov_info(file, -1);
        const int channels = info ? info->channels : 0;
        if (channels < 1) {
            source.atEnd = true;
            break;
        }
        // Room for just the missing frames: 100 frames of 6 channels are 600 samples or 1200
        // bytes, so a read can't run past the end of `to`. ov_read often gives less than asked,
        // hence the loop.
        native.resize(size_t(frames - done) * size_t(channels));
        int section = 0;
        long bytes = ov_read(file, reinterpret_cast<char*>(native.data()), int(native.size() * sizeof(int16_t)), 0, 2,
                             1, &section);
        if (bytes == OV_HOLE) continue;  // a gap in the data: what follows still plays
        // Zero is the end and other negative codes are errors; both stop the source, but frames
        // already decoded are still returned.
        if (bytes <= 0) {
            source.atEnd = true;
            break;
        }
        int got = int(bytes / long(sizeof(int16_t) * size_t(channels)));
        int left = 0;
        int right = 0;
        frontPair(MusicKind::OggVorbis, channels, left, right);
        for (int k = 0; k < got; ++k) {
            // Both sides are interleaved: with 6 channels and left 0, frame 3 comes from
            // native[18].
            to[2 * (done + k)] = native[size_t(k) * size_t(channels) + size_t(left)];
            to[2 * (done + k) + 1] = native[size_t(k) * size_t(channels) + size_t(right)];
        }
        done += got;
    }
    return done;
}

// Answers the frame reached, or -1 with atEnd set. With 1000 frames, 999 is the last valid target.
// Success leaves atEnd as it was, and readVorbis decodes nothing while it is set.
int64_t seekVorbis(Source& source, int64_t frame) {
    if (source.lengthFrames > 0 && frame >= source.lengthFrames) {
        source.atEnd = true;
        return -1;
    }
    int r = ov_pcm_seek(fileOf(source), ogg_int64_t(frame));
    if (r != 0) {
        source.atEnd = true;
        return -1;
    }
    return frame;
}

void closeVorbis(Source& source) {
    // Clearing the handle afterwards makes a second close do nothing.
    if (OggVorbis_File* file = fileOf(source)) {
        ov_clear(file);
        delete file;
    }
    source.handle = nullptr;
}

const SourceFormat VORBIS_FORMAT{openVorbis, readVorbis, seekVorbis, closeVorbis, nullptr, nullptr};

}  // namespace platform::sound
