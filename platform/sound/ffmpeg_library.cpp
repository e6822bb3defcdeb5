// Opens the three libraries by the sonames of the headers' major versions (the ABI the FFmpeg
// source was built against), each with RTLD_LOCAL so that their symbols stay out of the
// program's, and resolves every function at once (RTLD_NOW): a library that loads but lacks
// one is refused whole, before any file depends on it. They are never closed: decoders of
// other threads may still be in them, and a reopen would cost the load again.
#include "platform/sound/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/sound/sound_testing.h"

namespace platform::sound {

namespace {

// The sonames of the libraries the build found (cmake/ffmpeg_runtime.cmake), which must be
// those of the headers' major versions.
constexpr const char* UTIL_SONAME = RAVU_AVUTIL_SONAME;
constexpr const char* CODEC_SONAME = RAVU_AVCODEC_SONAME;
constexpr const char* FORMAT_SONAME = RAVU_AVFORMAT_SONAME;
static_assert(std::string_view(UTIL_SONAME) == "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
static_assert(std::string_view(CODEC_SONAME) == "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
static_assert(std::string_view(FORMAT_SONAME) == "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));

std::atomic<const char*> formatSoname{FORMAT_SONAME};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool resolveUtil(void* util, FfmpegLibrary& functions) {
    return resolve(util, "av_log_set_level", functions.av_log_set_level) &&
           resolve(util, "av_max_alloc", functions.av_max_alloc) && resolve(util, "av_malloc", functions.av_malloc) &&
           resolve(util, "av_free", functions.av_free) && resolve(util, "av_freep", functions.av_freep) &&
           resolve(util, "av_rescale_q", functions.av_rescale_q) &&
           resolve(util, "av_dict_get", functions.av_dict_get) &&
           resolve(util, "av_frame_alloc", functions.av_frame_alloc) &&
           resolve(util, "av_frame_free", functions.av_frame_free) &&
           resolve(util, "av_frame_unref", functions.av_frame_unref) &&
           resolve(util, "av_sample_fmt_is_planar", functions.av_sample_fmt_is_planar) &&
           resolve(util, "av_get_packed_sample_fmt", functions.av_get_packed_sample_fmt);
}

bool resolveCodec(void* codec, FfmpegLibrary& functions) {
    return resolve(codec, "av_packet_alloc", functions.av_packet_alloc) &&
           resolve(codec, "av_packet_free", functions.av_packet_free) &&
           resolve(codec, "av_packet_unref", functions.av_packet_unref) &&
           resolve(codec, "avcodec_find_decoder", functions.avcodec_find_decoder) &&
           resolve(codec, "avcodec_alloc_context3", functions.avcodec_alloc_context3) &&
           resolve(codec, "avcodec_free_context", functions.avcodec_free_context) &&
           resolve(codec, "avcodec_parameters_to_context", functions.avcodec_parameters_to_context) &&
           resolve(codec, "avcodec_open2", functions.avcodec_open2) &&
           resolve(codec, "avcodec_send_packet", functions.avcodec_send_packet) &&
           resolve(codec, "avcodec_receive_frame", functions.avcodec_receive_frame) &&
           resolve(codec, "avcodec_flush_buffers", functions.avcodec_flush_buffers);
}

bool resolveFormat(void* format, FfmpegLibrary& functions) {
    return resolve(format, "av_find_input_format", functions.av_find_input_format) &&
           resolve(format, "avio_alloc_context", functions.avio_alloc_context) &&
           resolve(format, "avio_context_free", functions.avio_context_free) &&
           resolve(format, "avformat_alloc_context", functions.avformat_alloc_context) &&
           resolve(format, "avformat_open_input", functions.avformat_open_input) &&
           resolve(format, "avformat_close_input", functions.avformat_close_input) &&
           resolve(format, "av_find_best_stream", functions.av_find_best_stream) &&
           resolve(format, "av_read_frame", functions.av_read_frame) &&
           resolve(format, "av_seek_frame", functions.av_seek_frame);
}

void* openLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

const FfmpegLibrary* load() {
    static FfmpegLibrary functions;
    void* util = openLibrary(UTIL_SONAME);
    void* codec = util ? openLibrary(CODEC_SONAME) : nullptr;
    void* format = codec ? openLibrary(formatSoname.load()) : nullptr;
    if (format && resolveUtil(util, functions) && resolveCodec(codec, functions) && resolveFormat(format, functions))
        return &functions;
    const char* why = dlerror();
    std::fprintf(stderr, "%s: the FFmpeg libraries could not be loaded: %s; MP4, WAV and AIFF files will not play\n",
                 program_invocation_short_name, why ? why : "unknown error");
    return nullptr;
}

}  // namespace

const FfmpegLibrary* ffmpegLibrary() {
    static const FfmpegLibrary* loaded = load();
    return loaded;
}

void lookForFfmpegFormatLibraryAs(const char* soname) { formatSoname.store(soname); }

}  // namespace platform::sound
