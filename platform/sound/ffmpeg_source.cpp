// MP4 (AAC-LC, HE-AAC, Apple Lossless), WAV and AIFF (PCM) through FFmpeg's libavformat and
// libavcodec, reading through the platform's file layer with an AVIOContext so that read
// faults reach us. Each kind opens only its own demuxer and only the codecs it is played with.
//
// Gapless by the container's own rules: libavformat applies the start of the MP4 edit list
// (the encoder's priming, as skip samples that libavcodec drops), and the output stops at the
// length the container records, which leaves out the encoder's padding at the end. A seek goes
// a little before the target (AAC's overlapping windows need the packet before to decode the
// first one right) and drops what comes before it.
//
// The libraries are loaded on the first open (ffmpeg_library.h); without them these kinds are
// refused as formats the library can't decode.
#include <algorithm>
#include <cmath>

#include "platform/sound/ffmpeg_library.h"
#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

// Reads of the file go in blocks of this size: a few a second of Apple Lossless.
constexpr int IO_BUFFER_BYTES = 16 * 1024;
// A seek starts this many codec frames early, so that the frame holding the target decodes
// as it does in a run from the start.
constexpr int SEEK_PREROLL_CODEC_FRAMES = 2;
constexpr int DEFAULT_CODEC_FRAME = 1024;
constexpr size_t MOST_ALLOCATION = 128 * 1024 * 1024;

struct Ffmpeg {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t startTime = 0;  // in timeBase: the pts of the stream's first sample
    int64_t dropBefore = -1;  // after a seek: the source frame the output starts at
    int64_t nextFrame = 0;  // the source frame of the next sample kept
    int decodedRate = 0;  // of the first frame decoded
    bool demuxerDone = false;  // every packet has gone to the decoder, and the flush too
};

Ffmpeg& stateOf(Source& source) { return *static_cast<Ffmpeg*>(source.handle); }

int readPacket(void* data, uint8_t* to, int bytes) {
    int64_t got = readSourceFile(*static_cast<Source*>(data), to, size_t(bytes));
    if (got < 0) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t seekPacket(void* data, int64_t offset, int whence) {
    auto& source = *static_cast<Source*>(data);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return source.fileSize;
    int64_t target = offset;
    if (whence == SEEK_CUR) target += source.position;
    if (whence == SEEK_END) target += source.fileSize;
    return seekSourceFile(source, target) ? target : AVERROR(EIO);
}

const char* demuxerOf(MusicKind kind) {
    switch (kind) {
        case MusicKind::Mp4: return "mov";
        case MusicKind::Wav: return "wav";
        case MusicKind::Aiff: return "aiff";
        default: return nullptr;
    }
}

bool isPcm(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S8:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE: return true;
        default: return false;
    }
}

// The codecs each kind is played with; anything else in the container is refused.
bool playsCodec(MusicKind kind, AVCodecID id) {
    if (kind == MusicKind::Mp4) return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_ALAC;
    return isPcm(id);
}

// The library never writes to the terminal; FFmpeg would, about every damaged packet. A
// damaged header may ask for any size (a gigabyte for one box): no block that FFmpeg allocates
// may be larger than MOST_ALLOCATION, which still holds the index of a day of AAC.
// Null when the libraries can't be loaded.
const FfmpegLibrary* setUpFfmpeg() {
    static const FfmpegLibrary* library = [] {
        const FfmpegLibrary* loaded = ffmpegLibrary();
        if (loaded) {
            loaded->av_log_set_level(AV_LOG_QUIET);
            loaded->av_max_alloc(MOST_ALLOCATION);
        }
        return loaded;
    }();
    return library;
}

// The loaded libraries, once openContainer has succeeded.
const FfmpegLibrary& ffmpeg() { return *setUpFfmpeg(); }

// Opens the demuxer of the source's kind over the file; the header read, no codec yet.
bool openContainer(Source& source, Ffmpeg& state) {
    if (!setUpFfmpeg()) return false;
    const AVInputFormat* demuxer = ffmpeg().av_find_input_format(demuxerOf(source.kind));
    auto* buffer = static_cast<uint8_t*>(ffmpeg().av_malloc(IO_BUFFER_BYTES));
    if (!demuxer || !buffer) {
        ffmpeg().av_free(buffer);
        return false;
    }
    state.io = ffmpeg().avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, &source, readPacket, nullptr, seekPacket);
    if (!state.io) {
        ffmpeg().av_free(buffer);
        return false;
    }
    state.format = ffmpeg().avformat_alloc_context();
    if (!state.format) return false;
    state.format->pb = state.io;
    state.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context (but not our AVIO).
    if (ffmpeg().avformat_open_input(&state.format, nullptr, demuxer, nullptr) < 0) {
        state.format = nullptr;
        return false;
    }
    return true;
}

void closeState(Ffmpeg& state) {
    if (!setUpFfmpeg()) return;  // nothing was opened
    ffmpeg().av_frame_free(&state.frame);
    ffmpeg().av_packet_free(&state.packet);
    ffmpeg().avcodec_free_context(&state.codec);
    if (state.format) ffmpeg().avformat_close_input(&state.format);
    if (state.io) {
        ffmpeg().av_freep(&state.io->buffer);
        ffmpeg().avio_context_free(&state.io);
    }
}

void closeFfmpeg(Source& source) {
    auto* state = static_cast<Ffmpeg*>(source.handle);
    if (!state) return;
    closeState(*state);
    delete state;
    source.handle = nullptr;
}

// The container's header tells the codec; no packets are read ahead to probe it.
bool openCodec(Source& source, Ffmpeg& state) {
    state.stream = ffmpeg().av_find_best_stream(state.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (state.stream < 0) return false;
    AVStream* stream = state.format->streams[state.stream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (!playsCodec(source.kind, parameters->codec_id) || parameters->sample_rate <= 0 ||
        parameters->ch_layout.nb_channels < 1)
        return false;
    const AVCodec* decoder = ffmpeg().avcodec_find_decoder(parameters->codec_id);
    state.codec = decoder ? ffmpeg().avcodec_alloc_context3(decoder) : nullptr;
    if (!state.codec || ffmpeg().avcodec_parameters_to_context(state.codec, parameters) < 0) return false;
    state.codec->thread_count = 1;
    if (ffmpeg().avcodec_open2(state.codec, decoder, nullptr) < 0) return false;
    for (unsigned other = 0; other < state.format->nb_streams; ++other)
        if (int(other) != state.stream) state.format->streams[other]->discard = AVDISCARD_ALL;
    state.packet = ffmpeg().av_packet_alloc();
    state.frame = ffmpeg().av_frame_alloc();
    if (!state.packet || !state.frame) return false;
    state.timeBase = stream->time_base;
    state.startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    source.rate = parameters->sample_rate;
    return true;
}

// The rate is the one the decoder gives out: HE-AAC whose header tells only its core's rate
// (implicit band replication) comes out at twice that, as its first frame shows.
void setRateAndLength(Source& source, Ffmpeg& state) {
    if (state.decodedRate > 0) source.rate = state.decodedRate;
    AVStream* stream = state.format->streams[state.stream];
    const AVRational perSample{1, source.rate};
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        source.lengthFrames = ffmpeg().av_rescale_q(stream->duration, state.timeBase, perSample);
    else if (state.format->duration != AV_NOPTS_VALUE && state.format->duration > 0)
        source.lengthFrames = ffmpeg().av_rescale_q(state.format->duration, AV_TIME_BASE_Q, perSample);
}

bool decodeMore(Source& source, Ffmpeg& state);

bool openFfmpeg(Source& source) {
    auto* state = new Ffmpeg;
    source.handle = state;
    if (!openContainer(source, *state) || !openCodec(source, *state)) {
        closeFfmpeg(source);
        source.rate = 0;
        return false;
    }
    // The first frame is decoded now for its rate, and kept for the first read.
    if (!decodeMore(source, *state)) source.atEnd = true;
    if (source.readFailed) {
        closeFfmpeg(source);
        source.rate = 0;
        return false;
    }
    setRateAndLength(source, *state);
    return true;
}

// Samples as 16 bits, rounded as FFmpeg's own conversion rounds them.
int16_t fromU8(uint8_t sample) { return int16_t((int(sample) - 128) * 256); }
int16_t fromS16(int16_t sample) { return sample; }
int16_t fromS32(int32_t sample) { return int16_t(sample >> 16); }
int16_t fromFloat(float sample) { return int16_t(std::clamp(std::lrintf(sample * 32768.0f), -32768L, 32767L)); }
int16_t fromDouble(double sample) { return int16_t(std::clamp(std::llrint(sample * 32768.0), -32768LL, 32767LL)); }

// Frames [from, until) of the left and the `right` channel, planar or interleaved, as stereo.
template <typename Sample, int16_t (*convert)(Sample)>
void copyPair(const AVFrame& frame, int right, int from, int until, int16_t* out) {
    const bool planar = ffmpeg().av_sample_fmt_is_planar(AVSampleFormat(frame.format));
    const int step = planar ? 1 : frame.ch_layout.nb_channels;
    const auto* left = reinterpret_cast<const Sample*>(frame.extended_data[0]);
    const auto* second = reinterpret_cast<const Sample*>(frame.extended_data[planar ? right : 0]) + (planar ? 0 : right);
    for (int index = from; index < until; ++index, out += 2) {
        out[0] = convert(left[index * step]);
        out[1] = convert(second[index * step]);
    }
}

// The decoded frame's samples from `from` on, as stereo into the pending frames, up to the
// container's length: the encoder's padding after the last sample is never heard (libavformat
// applies the edit list's start, not its end).
void keepFrame(Source& source, Ffmpeg& state, const AVFrame& frame, int from) {
    const int right = frame.ch_layout.nb_channels > 1 ? 1 : 0;
    int until = frame.nb_samples;
    if (source.lengthFrames > 0)
        until = int(std::clamp<int64_t>(source.lengthFrames - state.nextFrame + from, from, until));
    const size_t at = source.pending.size();
    source.pending.resize(at + size_t(until - from) * 2);
    state.nextFrame += until - from;
    int16_t* out = source.pending.data() + at;
    switch (ffmpeg().av_get_packed_sample_fmt(AVSampleFormat(frame.format))) {
        case AV_SAMPLE_FMT_U8: copyPair<uint8_t, fromU8>(frame, right, from, until, out); break;
        case AV_SAMPLE_FMT_S16: copyPair<int16_t, fromS16>(frame, right, from, until, out); break;
        case AV_SAMPLE_FMT_S32: copyPair<int32_t, fromS32>(frame, right, from, until, out); break;
        case AV_SAMPLE_FMT_FLT: copyPair<float, fromFloat>(frame, right, from, until, out); break;
        case AV_SAMPLE_FMT_DBL: copyPair<double, fromDouble>(frame, right, from, until, out); break;
        default: std::fill(out, out + size_t(until - from) * 2, int16_t(0)); break;
    }
}

// After a seek, the frame's first sample to keep: frames wholly before the target go.
int firstKept(Source& source, Ffmpeg& state, const AVFrame& frame) {
    if (state.dropBefore < 0) return 0;
    const int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return 0;
    const int64_t position = ffmpeg().av_rescale_q(pts - state.startTime, state.timeBase, AVRational{1, source.rate});
    const int64_t skip = state.dropBefore - position;
    if (skip <= 0) {
        state.dropBefore = -1;
        return 0;
    }
    if (skip >= frame.nb_samples) return frame.nb_samples;
    state.dropBefore = -1;
    return int(skip);
}

// Decodes until some frames are pending or the stream is over; false at the end (or on a
// failed read, which readFailed tells).
bool decodeMore(Source& source, Ffmpeg& state) {
    if (source.lengthFrames > 0 && state.nextFrame >= source.lengthFrames) return false;
    for (;;) {
        const int received = ffmpeg().avcodec_receive_frame(state.codec, state.frame);
        if (received == 0) {
            if (state.decodedRate == 0) state.decodedRate = state.frame->sample_rate;
            if (state.frame->ch_layout.nb_channels >= 1) {
                const int from = firstKept(source, state, *state.frame);
                if (from < state.frame->nb_samples) keepFrame(source, state, *state.frame, from);
            }
            ffmpeg().av_frame_unref(state.frame);
            if (!source.pending.empty()) return true;
            continue;
        }
        if (received == AVERROR_EOF || state.demuxerDone) return false;
        if (received != AVERROR(EAGAIN)) return false;
        const int read = ffmpeg().av_read_frame(state.format, state.packet);
        if (read < 0) {
            if (source.readFailed) return false;
            // The end (or damage the demuxer can't get past): what the decoder holds still plays.
            ffmpeg().avcodec_send_packet(state.codec, nullptr);
            state.demuxerDone = true;
            continue;
        }
        if (state.packet->stream_index == state.stream) {
            // A packet the decoder refuses (damage) is passed over; the next ones still play.
            ffmpeg().avcodec_send_packet(state.codec, state.packet);
        }
        ffmpeg().av_packet_unref(state.packet);
    }
}

int readFfmpeg(Source& source, int16_t* to, int frames) {
    Ffmpeg& state = stateOf(source);
    int done = takePending(source, to, frames);
    while (done < frames && !source.atEnd) {
        if (!decodeMore(source, state)) source.atEnd = true;
        done += takePending(source, to + done * 2, frames - done);
    }
    return done;
}

int64_t seekFfmpeg(Source& source, int64_t frame) {
    Ffmpeg& state = stateOf(source);
    if (source.lengthFrames > 0 && frame >= source.lengthFrames) {
        source.atEnd = true;
        return -1;
    }
    const int codecFrame = state.codec->frame_size > 0 ? state.codec->frame_size : DEFAULT_CODEC_FRAME;
    // Before the start too: the priming packets of an MP4 stand before its time 0.
    const int64_t from = frame - int64_t(codecFrame) * SEEK_PREROLL_CODEC_FRAMES;
    const int64_t timestamp = ffmpeg().av_rescale_q(from, AVRational{1, source.rate}, state.timeBase) + state.startTime;
    if (ffmpeg().av_seek_frame(state.format, state.stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        source.atEnd = true;
        return -1;
    }
    ffmpeg().avcodec_flush_buffers(state.codec);
    state.demuxerDone = false;
    state.dropBefore = frame;
    state.nextFrame = frame;
    return frame;
}

// The first of the keys that the container holds, as UTF-8.
std::string firstTag(const AVDictionary* tags, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const AVDictionaryEntry* entry = ffmpeg().av_dict_get(tags, key, nullptr, 0);
        if (entry && entry->value && *entry->value) return entry->value;
    }
    return {};
}

bool readFfmpegTags(Source& source, ContainerTags& tags) {
    Ffmpeg state;
    if (!openContainer(source, state)) {
        closeState(state);
        return false;
    }
    // MP4, WAV and AIFF keep their tags on the file; a stream's own are the fallback.
    const AVDictionary* file = state.format->metadata;
    const int audio = ffmpeg().av_find_best_stream(state.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVDictionary* stream = audio >= 0 ? state.format->streams[audio]->metadata : nullptr;
    auto tag = [&](std::initializer_list<const char*> keys) {
        std::string value = firstTag(file, keys);
        return value.empty() ? firstTag(stream, keys) : value;
    };
    tags.title = tag({"title"});
    // AIFF's AUTH chunk is its artist; MP4's album artist stands in where there is no artist.
    tags.artist = tag({"artist", "author"});
    tags.albumArtist = tag({"album_artist"});
    tags.album = tag({"album"});
    tags.genre = tag({"genre"});
    closeState(state);
    return true;
}

}  // namespace

const SourceFormat FFMPEG_FORMAT{openFfmpeg, readFfmpeg, seekFfmpeg, closeFfmpeg, nullptr, readFfmpegTags};

}  // namespace platform::sound
