// FLAC, native or in Ogg, through libFLAC's stream decoder. libFLAC hands out a whole block
// (up to 65535 frames) per call, so a block is kept as pending stereo frames and given out as
// asked. Samples of any depth become 16-bit by rounding away the lower bits.
//
// The length is what really decodes: at open a second decoder decodes the last frames of the
// file (a few dozen kilobytes; more only when nothing there decodes) and takes the end of the
// last whole one from its sample number. So a STREAMINFO without a count, or a file cut short
// of the count it gives, still has its exact length before a sample is played.
//
// A stream may start at a frame, without "fLaC" and the STREAMINFO (one cut from the middle of
// another). It is given a STREAMINFO made from its first frame, read ahead of its bytes, so
// that libFLAC numbers its frames by their block size as in a whole file (without one it numbers
// a short last frame by its own size); the source counts from the first frame's number.
//
// A stream whose rate changes between frames ends at the first frame of another rate, as flac
// itself stops there: the device plays a stream at one rate, and the frames after the change
// would sound at the wrong speed and pitch. Its length then ends there too.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>

#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

// Playing gives out the samples; Measuring notes where the frames end; Probing takes the first
// frame's header and stops.
enum class Purpose { Playing, Measuring, Probing };
enum class Container { Native, Ogg };

// "fLaC", the header of a last metadata block of type 0 and length 34, and the STREAMINFO.
constexpr size_t MADE_HEADER_BYTES = 4 + 4 + 34;
constexpr unsigned LEAST_BLOCK = 16;
constexpr unsigned MOST_BLOCK = 65535;

// What libFLAC's callbacks are given: the source whose file they read and what they decode for.
struct FlacClient {
    Source* source = nullptr;
    Purpose purpose = Purpose::Playing;
    Container container = Container::Native;
    bool streamInfo = false;
    // A stream that starts at a frame: the STREAMINFO made for it, which libFLAC reads first
    // (its place in the stream is then the file's plus MADE_HEADER_BYTES), and how far it has.
    std::array<uint8_t, MADE_HEADER_BYTES> madeHeader{};
    size_t madeHeaderBytes = 0;  // MADE_HEADER_BYTES when there is one
    size_t madeHeaderAt = 0;
    int64_t firstSample = 0;  // the number of the stream's first frame: the source's frame 0
    FLAC__FrameHeader firstFrame{};  // the first frame decoded
    bool sawFrame = false;
    int64_t wholeFramesEnd = -1;  // measuring: the sample after the last frame decoded whole
    bool otherRate = false;  // a frame came at another rate than the stream's: the stream ends
};

struct FlacDecoder {
    FLAC__StreamDecoder* decoder = nullptr;
    FlacClient client;
};

FlacDecoder* flacOf(Source& source) { return static_cast<FlacDecoder*>(source.handle); }

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& client = *static_cast<FlacClient*>(data);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    size_t given = std::min(*bytes, client.madeHeaderBytes - client.madeHeaderAt);
    std::copy_n(client.madeHeader.begin() + long(client.madeHeaderAt), given, buffer);
    client.madeHeaderAt += given;
    if (given < *bytes) {
        const int64_t got = readSourceFile(*client.source, buffer + given, *bytes - given);
        if (got < 0) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        given += size_t(got);
    }
    *bytes = given;
    return given == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    auto& client = *static_cast<FlacClient*>(data);
    client.madeHeaderAt = size_t(std::min(offset, FLAC__uint64(client.madeHeaderBytes)));
    const int64_t inFile = int64_t(offset) - int64_t(client.madeHeaderAt);
    return seekSourceFile(*client.source, inFile) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                  : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    const auto& client = *static_cast<FlacClient*>(data);
    *offset = FLAC__uint64(client.source->position) + client.madeHeaderAt;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    const auto& client = *static_cast<FlacClient*>(data);
    if (client.source->fileSize < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(client.source->fileSize) + client.madeHeaderBytes;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* data) {
    const auto& client = *static_cast<FlacClient*>(data);
    const Source& source = *client.source;
    return client.madeHeaderAt == client.madeHeaderBytes && source.fileSize >= 0 && source.position >= source.fileSize;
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
    if (!client.sawFrame) {
        client.sawFrame = true;
        client.firstFrame = frame->header;
        if (client.purpose == Purpose::Probing) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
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

// The sample after the last frame of the file that decodes whole (by the stream's numbers),
// before any change of rate; -1 when none does or the file can't be read (which the stream meets, and tells, only when
// it plays there).
int64_t measureLength(const Source& source, const FlacClient& playing) {
    Source scan;
    scan.file = source.file;
    scan.fileSize = source.fileSize;
    scan.rate = source.rate;
    FlacClient client = playing;
    client.source = &scan;
    client.purpose = Purpose::Measuring;
    client.madeHeaderAt = 0;
    FLAC__StreamDecoder* decoder = startDecoder(client);
    if (!decoder) return -1;
    // In the file. Ogg tells no place of the first frame; from the file's start the window
    // finds its pages.
    FLAC__uint64 position = 0;
    int64_t firstFrameByte = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &position))
        firstFrameByte = std::max<int64_t>(0, int64_t(position) - int64_t(client.madeHeaderBytes));
    int64_t measured = -1;
    for (int64_t window = TAIL_BYTES; source.fileSize >= 0 && !scan.readFailed; window *= TAIL_GROWTH) {
        const int64_t from = std::max(firstFrameByte, source.fileSize - window);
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
        if (client.wholeFramesEnd >= 0 || from == firstFrameByte) {
            measured = client.wholeFramesEnd;
            break;
        }
    }
    deleteDecoder(decoder);
    return scan.readFailed ? -1 : measured;
}

void putBits(std::array<uint8_t, MADE_HEADER_BYTES>& bytes, size_t& bit, uint64_t value, int count) {
    for (int k = count - 1; k >= 0; --k, ++bit)
        if ((value >> k) & 1) bytes[bit / 8] |= uint8_t(0x80 >> (bit % 8));
}

// For a stream that starts at a frame: a STREAMINFO of its first frame's rate, channels and
// depth, with its block size as the fixed one (the blocking bit of the file's first frame
// header says whether the sizes are fixed); no count, no frame sizes, no MD5. False when its
// first frame can't be decoded.
bool makeHeader(Source& source, FlacClient& client) {
    uint8_t sync[2] = {};
    if (!seekSourceFile(source, 0) || readSourceFile(source, sync, 2) != 2 || !seekSourceFile(source, 0)) return false;
    const bool variable = (sync[1] & 1) != 0;
    FlacClient probe;
    probe.source = &source;
    probe.purpose = Purpose::Probing;
    FLAC__StreamDecoder* decoder = startDecoder(probe);
    if (!decoder) return false;
    FLAC__stream_decoder_process_single(decoder);
    deleteDecoder(decoder);
    if (!probe.sawFrame || !seekSourceFile(source, 0)) return false;
    const FLAC__FrameHeader& frame = probe.firstFrame;
    if (frame.sample_rate == 0 || frame.channels == 0 || frame.bits_per_sample < 4 || frame.blocksize < LEAST_BLOCK)
        return false;
    std::array<uint8_t, MADE_HEADER_BYTES>& bytes = client.madeHeader;
    bytes = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    size_t bit = 8 * 8;
    putBits(bytes, bit, variable ? LEAST_BLOCK : frame.blocksize, 16);
    putBits(bytes, bit, variable ? MOST_BLOCK : frame.blocksize, 16);
    putBits(bytes, bit, 0, 48);  // the least and largest frame sizes: not known
    putBits(bytes, bit, frame.sample_rate, 20);
    putBits(bytes, bit, frame.channels - 1, 3);
    putBits(bytes, bit, frame.bits_per_sample - 1, 5);
    client.madeHeaderBytes = MADE_HEADER_BYTES;
    client.madeHeaderAt = 0;
    client.firstSample = int64_t(frame.number.sample_number);
    return true;
}

bool openStream(Source& source, Container container) {
    auto* flac = new FlacDecoder;
    FlacClient& client = flac->client;
    client.source = &source;
    client.container = container;
    flac->decoder = startDecoder(client);
    if (flac->decoder && !client.streamInfo && container == Container::Native) {
        deleteDecoder(flac->decoder);
        flac->decoder = makeHeader(source, client) ? startDecoder(client) : nullptr;
    }
    if (!flac->decoder) {
        delete flac;
        return false;
    }
    source.handle = flac;
    if (source.rate <= 0) {
        closeFlac(source);
        return false;
    }
    const int64_t measured = measureLength(source, client) - client.firstSample;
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
    if (FLAC__stream_decoder_seek_absolute(decoder, FLAC__uint64(frame + flac.client.firstSample))) return frame;
    // A failed seek leaves the decoder in an error state: start it over from the top.
    dropPending(source);
    FLAC__stream_decoder_flush(decoder);
    flac.client.madeHeaderAt = 0;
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
