// Opus through libopusfile, always at 48 kHz. The library drops the encoder's pre-skip at the
// start and the trimmed samples at the end, so what comes out is exactly what was encoded;
// streams of more than two channels come down to stereo by the library's own mix.
#include <opus/opusfile.h>

#include <cstdio>

#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

constexpr int OPUS_RATE = 48000;

OggOpusFile* fileOf(Source& source) { return static_cast<OggOpusFile*>(source.handle); }

int readCallback(void* data, unsigned char* to, int bytes) {
    int64_t got = readSourceFile(*static_cast<Source*>(data), to, size_t(bytes));
    return got < 0 ? -1 : int(got);
}

int seekCallback(void* data, opus_int64 offset, int whence) {
    auto& source = *static_cast<Source*>(data);
    int64_t target = offset;
    if (whence == SEEK_CUR) target += source.position;
    if (whence == SEEK_END) target += source.fileSize;
    return seekSourceFile(source, target) ? 0 : -1;
}

opus_int64 tellCallback(void* data) { return opus_int64(static_cast<Source*>(data)->position); }

}  // namespace

bool openOpus(Source& source) {
    const OpusFileCallbacks callbacks{readCallback, seekCallback, tellCallback, nullptr};
    int error = 0;
    OggOpusFile* file = op_open_callbacks(&source, &callbacks, nullptr, 0, &error);
    if (!file) return false;
    source.handle = file;
    // Dither would make the same samples come out differently after a seek.
    op_set_dither_enabled(file, 0);
    source.rate = OPUS_RATE;
    ogg_int64_t total = op_pcm_total(file, -1);
    source.lengthFrames = total > 0 ? int64_t(total) : 0;
    return true;
}

int readOpus(Source& source, int16_t* to, int frames) {
    int done = 0;
    while (done < frames && !source.atEnd) {
        int got = op_read_stereo(fileOf(source), to + done * 2, (frames - done) * 2);
        if (got == OP_HOLE) continue;  // a gap in the data: what follows still plays
        if (got <= 0) {
            source.atEnd = true;
            break;
        }
        done += got;
    }
    return done;
}

int64_t seekOpus(Source& source, int64_t frame) {
    if (source.lengthFrames > 0 && frame >= source.lengthFrames) {
        source.atEnd = true;
        return -1;
    }
    // A seek to a little ahead of where the decoder stands takes a short cut whose first packet
    // is still one of the old place. From the start every seek takes the same way, so what is
    // heard after it does not depend on how far the decoder had got.
    if (op_raw_seek(fileOf(source), 0) != 0 || op_pcm_seek(fileOf(source), ogg_int64_t(frame)) != 0) {
        source.atEnd = true;
        return -1;
    }
    return frame;
}

void closeOpus(Source& source) {
    if (OggOpusFile* file = fileOf(source)) op_free(file);
    source.handle = nullptr;
}

const SourceFormat OPUS_FORMAT{openOpus, readOpus, seekOpus, closeOpus, nullptr, nullptr};

}  // namespace platform::sound
