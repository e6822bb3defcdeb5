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

#include "bench/sound_bench.h"

namespace {

using sound_bench::mediaFolder;

// The library can be started once a process: the device rate comes from RAVU_BENCH_RATE.
void libraryDecode(benchmark::State& state, const char* path) {
    const char* rate = std::getenv("RAVU_BENCH_RATE");
    sound_bench::decodeFiveMinutes(state, path, rate ? std::atoi(rate) : 44100);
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
