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
#include <cstring>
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

enum class Library { Util, Codec, Format };

// Where dlsym's answer is copied to: the function pointer's bytes (POSIX gives function and
// object pointers one representation).
template <typename Function>
void* slot(Function& function) {
    static_assert(sizeof(Function) == sizeof(void*));
    return &function;
}

struct Binding {
    Library library;
    const char* name;
    void* slot;
};

bool resolveAll(void* const libraries[], FfmpegLibrary& functions) {
    const Binding bindings[] = {
        {Library::Util, "av_log_set_level", slot(functions.av_log_set_level)},
        {Library::Util, "av_max_alloc", slot(functions.av_max_alloc)},
        {Library::Util, "av_malloc", slot(functions.av_malloc)},
        {Library::Util, "av_free", slot(functions.av_free)},
        {Library::Util, "av_freep", slot(functions.av_freep)},
        {Library::Util, "av_rescale_q", slot(functions.av_rescale_q)},
        {Library::Util, "av_dict_get", slot(functions.av_dict_get)},
        {Library::Util, "av_frame_alloc", slot(functions.av_frame_alloc)},
        {Library::Util, "av_frame_free", slot(functions.av_frame_free)},
        {Library::Util, "av_frame_unref", slot(functions.av_frame_unref)},
        {Library::Util, "av_sample_fmt_is_planar", slot(functions.av_sample_fmt_is_planar)},
        {Library::Util, "av_get_packed_sample_fmt", slot(functions.av_get_packed_sample_fmt)},
        {Library::Codec, "av_packet_alloc", slot(functions.av_packet_alloc)},
        {Library::Codec, "av_packet_free", slot(functions.av_packet_free)},
        {Library::Codec, "av_packet_unref", slot(functions.av_packet_unref)},
        {Library::Codec, "avcodec_find_decoder", slot(functions.avcodec_find_decoder)},
        {Library::Codec, "avcodec_alloc_context3", slot(functions.avcodec_alloc_context3)},
        {Library::Codec, "avcodec_free_context", slot(functions.avcodec_free_context)},
        {Library::Codec, "avcodec_parameters_to_context", slot(functions.avcodec_parameters_to_context)},
        {Library::Codec, "avcodec_open2", slot(functions.avcodec_open2)},
        {Library::Codec, "avcodec_send_packet", slot(functions.avcodec_send_packet)},
        {Library::Codec, "avcodec_receive_frame", slot(functions.avcodec_receive_frame)},
        {Library::Codec, "avcodec_flush_buffers", slot(functions.avcodec_flush_buffers)},
        {Library::Format, "av_find_input_format", slot(functions.av_find_input_format)},
        {Library::Format, "avio_alloc_context", slot(functions.avio_alloc_context)},
        {Library::Format, "avio_context_free", slot(functions.avio_context_free)},
        {Library::Format, "avformat_alloc_context", slot(functions.avformat_alloc_context)},
        {Library::Format, "avformat_open_input", slot(functions.avformat_open_input)},
        {Library::Format, "avformat_close_input", slot(functions.avformat_close_input)},
        {Library::Format, "av_find_best_stream", slot(functions.av_find_best_stream)},
        {Library::Format, "av_read_frame", slot(functions.av_read_frame)},
        {Library::Format, "av_seek_frame", slot(functions.av_seek_frame)},
    };
    static_assert(sizeof(bindings) / sizeof(Binding) * sizeof(void*) == sizeof(FfmpegLibrary), "a function unbound");
    for (const Binding& binding : bindings) {
        void* found = dlsym(libraries[int(binding.library)], binding.name);
        if (!found) return false;
        std::memcpy(binding.slot, &found, sizeof found);
    }
    return true;
}

void* openLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

const FfmpegLibrary* load() {
    static FfmpegLibrary functions;
    void* util = openLibrary(UTIL_SONAME);
    void* codec = util ? openLibrary(CODEC_SONAME) : nullptr;
    void* format = codec ? openLibrary(formatSoname.load()) : nullptr;
    void* const libraries[] = {util, codec, format};
    if (format && resolveAll(libraries, functions)) return &functions;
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
