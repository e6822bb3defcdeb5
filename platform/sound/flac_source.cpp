// FLAC, native or in Ogg, through libFLAC's stream decoder. libFLAC hands out a whole block (up to 65535 frames)
// per call, so a block is kept as pending stereo frames and given out as asked. Samples of any
// depth become 16-bit by rounding away the lower bits.
//
// The length is what really decodes: at open a second decoder decodes the last frames of the
// file (a few dozen kilobytes; more only when nothing there decodes) and takes the end of the
// last whole one from its sample number. So a STREAMINFO without a count, or a file cut short
// of the count it gives, still has its exact length before a sample is played.
//
// A stream may start at a frame, without "fLaC" and the STREAMINFO (one cut from the middle of
// another): its first frame then tells the rate.
//
// A stream whose rate changes between frames ends at the first frame of another rate, as flac
// itself stops there: the device plays a stream at one rate, and the frames after the change
// would sound at the wrong speed and pitch. Its length then ends there too.
#include <FLAC/stream_decoder.h>

#include <algorithm>

#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

enum class Purpose { Playing, Measuring };
enum class Container { Native, Ogg };

// What libFLAC's callbacks are given: the source whose file they read and what they decode for.
struct FlacClient {
    Source* source = nullptr;
    Purpose purpose = Purpose::Playing;
    Container container = Container::Native;
    bool streamInfo = false;  // the stream has one; else the first frame sets the rate
    int64_t wholeFramesEnd = -1;  // measuring: the sample after the last frame decoded whole
    bool otherRate = false;  // a frame came at another rate than the stream's: the stream ends
};

struct FlacDecoder {
    FLAC__StreamDecoder* decoder = nullptr;
    FlacClient client;
};

FlacDecoder* flacOf(Source& source) { return static_cast<FlacDecoder*>(source.handle); }

Source& sourceOf(void* data) { return *static_cast<FlacClient*>(data)->source; }

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    Source& source = sourceOf(data);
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
    return seekSourceFile(sourceOf(data), int64_t(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                           : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = FLAC__uint64(sourceOf(data).position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    Source& source = sourceOf(data);
    if (source.fileSize < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(source.fileSize);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* data) {
    Source& source = sourceOf(data);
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
    auto& client = *static_cast<FlacClient*>(data);
    Source& source = *client.source;
    const unsigned count = frame->header.blocksize;
    if (!client.streamInfo && source.rate == 0) source.rate = int(frame->header.sample_rate);
    if (frame->header.sample_rate != unsigned(source.rate)) {
        client.otherRate = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (client.purpose == Purpose::Measuring) {
        if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
            client.wholeFramesEnd = int64_t(frame->header.number.sample_number) + count;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const unsigned bits = frame->header.bits_per_sample;
    int left = 0;
    int right = 0;
    frontPair(MusicKind::Flac, int(frame->header.channels), left, right);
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
    auto& client = *static_cast<FlacClient*>(data);
    Source& source = *client.source;
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    client.streamInfo = true;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    source.rate = int(info.sample_rate);
    source.lengthFrames = int64_t(info.total_samples);
    if (info.bits_per_sample < 4 || info.bits_per_sample > 32 || info.channels == 0) source.rate = 0;
}

// A lost sync or a bad frame is skipped by libFLAC itself; the stream goes on after it.
void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// A decoder for `client`, through the stream's metadata; null when the stream can't start.
FLAC__StreamDecoder* startDecoder(FlacClient& client) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return nullptr;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    const auto init = client.container == Container::Ogg ? FLAC__stream_decoder_init_ogg_stream
                                                         : FLAC__stream_decoder_init_stream;
    if (init(decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback, writeCallback,
             metadataCallback, errorCallback, &client) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder)) {
        FLAC__stream_decoder_delete(decoder);
        return nullptr;
    }
    return decoder;
}

void deleteDecoder(FLAC__StreamDecoder* decoder) {
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
}

// More than the largest frame of the usual encodings (4096 frames of 24-bit stereo stored
// verbatim); the window grows by TAIL_GROWTH while no frame in it decodes.
constexpr int64_t TAIL_BYTES = 64 * 1024;
constexpr int64_t TAIL_GROWTH = 4;

// Decodes from where the decoder stands to the end of the stream or the first frame of
// another rate.
void decodeOn(FLAC__StreamDecoder* decoder, const FlacClient& client) {
    while (!client.otherRate && FLAC__stream_decoder_process_single(decoder) &&
           FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM) {
    }
}

// The sample after the last frame of the file that decodes whole, before any change of rate;
// -1 when none does or the file can't be read (which the stream meets, and tells, only when
// it plays there).
int64_t measureLength(const Source& source, Container container) {
    Source scan;
    scan.file = source.file;
    scan.fileSize = source.fileSize;
    scan.rate = source.rate;
    FlacClient client{&scan, Purpose::Measuring, container};
    FLAC__StreamDecoder* decoder = startDecoder(client);
    if (!decoder) return -1;
    // Ogg tells no place of the first frame; from the file's start the window finds its pages.
    FLAC__uint64 firstFrame = 0;
    if (!FLAC__stream_decoder_get_decode_position(decoder, &firstFrame)) firstFrame = 0;
    // Without a STREAMINFO the frames' numbers count blocks of the size the first one has.
    if (!client.streamInfo) FLAC__stream_decoder_process_single(decoder);
    int64_t measured = -1;
    for (int64_t window = TAIL_BYTES; source.fileSize >= 0 && !scan.readFailed; window *= TAIL_GROWTH) {
        const int64_t from = std::max(int64_t(firstFrame), source.fileSize - window);
        client.wholeFramesEnd = -1;
        if (!seekSourceFile(scan, from) || !FLAC__stream_decoder_flush(decoder)) break;
        decodeOn(decoder, client);
        if (client.otherRate) {
            // The stream ends at the first change, which may lie anywhere before the end.
            client.wholeFramesEnd = -1;
            client.otherRate = false;
            if (FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder))
                decodeOn(decoder, client);
            measured = client.wholeFramesEnd;
            break;
        }
        if (client.wholeFramesEnd >= 0 || from == int64_t(firstFrame)) {
            measured = client.wholeFramesEnd;
            break;
        }
    }
    deleteDecoder(decoder);
    return scan.readFailed ? -1 : measured;
}

bool openStream(Source& source, Container container) {
    auto* flac = new FlacDecoder;
    flac->client.source = &source;
    flac->client.container = container;
    flac->decoder = startDecoder(flac->client);
    if (!flac->decoder) {
        delete flac;
        return false;
    }
    source.handle = flac;
    // Its samples wait in the pending ones.
    if (!flac->client.streamInfo) FLAC__stream_decoder_process_single(flac->decoder);
    if (source.rate <= 0) {
        closeFlac(source);
        return false;
    }
    const int64_t measured = measureLength(source, container);
    if (measured > 0) source.lengthFrames = measured;
    return true;
}

}  // namespace

bool openFlac(Source& source) { return openStream(source, Container::Native); }
bool openOggFlac(Source& source) { return openStream(source, Container::Ogg); }

int readFlac(Source& source, int16_t* to, int frames) {
    FLAC__StreamDecoder* decoder = flacOf(source)->decoder;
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
    FlacDecoder& flac = *flacOf(source);
    FLAC__StreamDecoder* decoder = flac.decoder;
    if (source.lengthFrames > 0 && frame >= source.lengthFrames) {
        source.atEnd = true;
        return -1;
    }
    // Stopped at a change of rate, the decoder takes a seek once its input is flushed.
    if (flac.client.otherRate) {
        flac.client.otherRate = false;
        FLAC__stream_decoder_flush(decoder);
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
    if (FlacDecoder* flac = flacOf(source)) {
        deleteDecoder(flac->decoder);
        delete flac;
    }
    source.handle = nullptr;
}

const SourceFormat FLAC_FORMAT{openFlac, readFlac, seekFlac, closeFlac, nullptr, nullptr};
const SourceFormat OGG_FLAC_FORMAT{openOggFlac, readFlac, seekFlac, closeFlac, nullptr, nullptr};

}  // namespace platform::sound
