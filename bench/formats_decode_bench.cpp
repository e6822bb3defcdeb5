// FLAC, Ogg Vorbis, Opus, AAC and Apple Lossless through the sound library on the virtual
// host, beside each format's own command-line decoder (FFmpeg's for the MP4 files, decoding to
// its null output) on the same 5-minute file: decoding as fast as the clocked output takes it. The device runs at 44.1 kHz (the files' rate: FLAC and Vorbis decode alone,
// Opus is resampled from its 48 kHz) and at 48 kHz (the usual rate of a desktop's sound server:
// FLAC and Vorbis are resampled). Media: tools/make_fixtures.sh BUILD/bench-media bench (made here if missing).
//
//   formats_decode_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/sound/sound.h"
#include "platform/virtual/virtual_host.h"

namespace {

constexpr int FIVE_MINUTES_MS = 300000;

std::string mediaFolder() {
    static std::string folder = [] {
        const char* build = std::getenv("RAVU_BUILD_DIR");
        const char* source = std::getenv("RAVU_SOURCE_DIR");
        std::string buildDir = build ? build : ".";
        std::string sourceDir = source ? source : "..";
        std::string command = "sh '" + sourceDir + "/tools/make_fixtures.sh' '" + buildDir + "/bench-media' bench";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not make the media\n");
        return buildDir + "/bench-media";
    }();
    return folder;
}

// The library can be started once a process: the device rate comes from RAVU_BENCH_RATE.
bool startLibrary() {
    static bool started = [] {
        const char* rate = std::getenv("RAVU_BENCH_RATE");
        platform::setStorageRoot(mediaFolder());
        platform::virtual_host::setAudioFormat(rate ? std::atoi(rate) : 44100, 2, 1024);
        platform::virtual_host::setAudioCapture(false);
        return FSOUND_Init(22050, 48, 2) != 0;
    }();
    return started;
}

void libraryDecode(benchmark::State& state, const char* path) {
    if (!startLibrary()) return state.SkipWithError("no output");
    for (auto _ : state) {
        SoundStream* stream = FSOUND_Stream_Open(path, STREAM_OPEN_MODE, 0, 0);
        if (!stream) return state.SkipWithError("did not open");
        FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        platform::virtual_host::advanceClock(FIVE_MINUTES_MS + 1000);
        if (FSOUND_Stream_GetTime(stream) < FIVE_MINUTES_MS - 1000) state.SkipWithError("did not play through");
        FSOUND_Stream_Close(stream);
    }
}

void program(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError("the decoder failed");
    }
}

void BM_LibraryFlac(benchmark::State& state) { libraryDecode(state, "\\five_minutes.flac"); }
void BM_FlacProgram(benchmark::State& state) { program(state, "flac -s -d -c '" + mediaFolder() + "/five_minutes.flac'"); }
void BM_LibraryVorbis(benchmark::State& state) { libraryDecode(state, "\\five_minutes.ogg"); }
void BM_OggdecProgram(benchmark::State& state) { program(state, "oggdec -Q -o /dev/null '" + mediaFolder() + "/five_minutes.ogg'"); }
void BM_LibraryOpus(benchmark::State& state) { libraryDecode(state, "\\five_minutes.opus"); }
void BM_OpusdecProgram(benchmark::State& state) {
    program(state, "opusdec --quiet '" + mediaFolder() + "/five_minutes.opus' /dev/null");
}

void BM_LibraryAac(benchmark::State& state) { libraryDecode(state, "\\five_minutes.m4a"); }
void BM_FfmpegAac(benchmark::State& state) {
    program(state, "ffmpeg -nostdin -v error -i '" + mediaFolder() + "/five_minutes.m4a' -f null -");
}
void BM_LibraryAlac(benchmark::State& state) { libraryDecode(state, "\\five_minutes_alac.m4a"); }
void BM_FfmpegAlac(benchmark::State& state) {
    program(state, "ffmpeg -nostdin -v error -i '" + mediaFolder() + "/five_minutes_alac.m4a' -f null -");
}

BENCHMARK(BM_LibraryFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FlacProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LibraryVorbis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OggdecProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LibraryOpus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpusdecProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LibraryAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FfmpegAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LibraryAlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FfmpegAlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
