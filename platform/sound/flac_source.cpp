// FLAC through libFLAC's stream decoder. libFLAC hands out a whole block (up to 65535 frames)
// per call, so a block is kept as pending stereo frames and given out as asked. Samples of any
// depth become 16-bit by rounding away the lower bits.
#include <FLAC/stream_decoder.h>

#include <algorithm>

#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

FLAC__StreamDecoder* decoderOf(Source& source) { return static_cast<FLAC__StreamDecoder*>(source.handle); }

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& source = *static_cast<Source*>(data);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    int64_t got = readSourceFile(source, buffer, *bytes);
    if (got < 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = size_t(got);
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    auto& source = *static_cast<Source*>(data);
    return seekSourceFile(source, int64_t(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = FLAC__uint64(static_cast<Source*>(data)->position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    auto& source = *static_cast<Source*>(data);
    if (source.fileSize < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(source.fileSize);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* data) {
    auto& source = *static_cast<Source*>(data);
    return source.fileSize >= 0 && source.position >= source.fileSize;
}

int16_t toSixteenBits(FLAC__int32 sample, unsigned bits) {
    if (bits == 16) return int16_t(sample);
    if (bits < 16) return int16_t(sample * (1 << (16 - bits)));
    // In 64 bits: a 32-bit sample near full scale would overflow on adding the half step.
    const int shift = int(bits) - 16;
    const int64_t rounded = (int64_t(sample) + (int64_t(1) << (shift - 1))) >> shift;
    return int16_t(std::clamp(rounded, int64_t(-32768), int64_t(32767)));
}

FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const channels[], void* data) {
    auto& source = *static_cast<Source*>(data);
    const unsigned count = frame->header.blocksize;
    const unsigned bits = frame->header.bits_per_sample;
    int left = 0;
    int right = 0;
    frontPair(SourceKind::Flac, int(frame->header.channels), left, right);
    size_t at = source.pending.size();
    source.pending.resize(at + size_t(count) * 2);
    int16_t* out = source.pending.data() + at;
    for (unsigned k = 0; k < count; ++k) {
        out[2 * k] = toSixteenBits(channels[left][k], bits);
        out[2 * k + 1] = toSixteenBits(channels[right][k], bits);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    auto& source = *static_cast<Source*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    source.rate = int(info.sample_rate);
    source.lengthFrames = int64_t(info.total_samples);
    if (info.bits_per_sample < 4 || info.bits_per_sample > 32 || info.channels == 0) source.rate = 0;
}

// A lost sync or a bad frame is skipped by libFLAC itself; the stream goes on after it.
void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

}  // namespace

bool openFlac(Source& source) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return false;
    source.handle = decoder;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    if (FLAC__stream_decoder_init_stream(decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                         eofCallback, writeCallback, metadataCallback, errorCallback,
                                         &source) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder) || source.rate <= 0) {
        closeFlac(source);
        return false;
    }
    return true;
}

int readFlac(Source& source, int16_t* to, int frames) {
    FLAC__StreamDecoder* decoder = decoderOf(source);
    int done = takePending(source, to, frames);
    while (done < frames && !source.atEnd) {
        if (!FLAC__stream_decoder_process_single(decoder) ||
            FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            source.atEnd = true;
        }
        done += takePending(source, to + done * 2, frames - done);
    }
    return done;
}

int64_t seekFlac(Source& source, int64_t frame) {
    FLAC__StreamDecoder* decoder = decoderOf(source);
    if (source.lengthFrames > 0 && frame >= source.lengthFrames) {
        source.atEnd = true;
        return -1;
    }
    if (FLAC__stream_decoder_seek_absolute(decoder, FLAC__uint64(frame))) return frame;
    // A failed seek leaves the decoder in an error state: start it over from the top.
    dropPending(source);
    FLAC__stream_decoder_flush(decoder);
    if (!source.readFailed && seekSourceFile(source, 0)) FLAC__stream_decoder_reset(decoder);
    source.atEnd = true;
    return -1;
}

void closeFlac(Source& source) {
    if (FLAC__StreamDecoder* decoder = decoderOf(source)) {
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
    }
    source.handle = nullptr;
}

}  // namespace platform::sound
