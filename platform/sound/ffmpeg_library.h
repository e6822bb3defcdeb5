// FFmpeg's libraries (libavformat, libavcodec, libavutil), loaded when the first MP4, WAV or
// AIFF file is opened rather than at every start: with their dependencies (encoders, network
// and image libraries) they would weigh tens of megabytes in a player that plays only MP3s.
// Only their headers are used at build time; the functions are resolved at load time.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform::sound {

// The functions the FFmpeg source calls, each under its own name and type.
struct FfmpegLibrary {
    // libavutil
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_max_alloc) av_max_alloc;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_free) av_free;
    decltype(&::av_freep) av_freep;
    decltype(&::av_rescale_q) av_rescale_q;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::av_sample_fmt_is_planar) av_sample_fmt_is_planar;
    decltype(&::av_get_packed_sample_fmt) av_get_packed_sample_fmt;
    // libavcodec
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
    // libavformat
    decltype(&::av_find_input_format) av_find_input_format;
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::av_find_best_stream) av_find_best_stream;
    decltype(&::av_read_frame) av_read_frame;
    decltype(&::av_seek_frame) av_seek_frame;
};

// The libraries of the major versions the build's headers are of, loaded on the first call
// (from any thread) with every function resolved, and kept loaded. Null when they can't be
// loaded or lack a function: the first call then says so once on standard error.
const FfmpegLibrary* ffmpegLibrary();

}  // namespace platform::sound
