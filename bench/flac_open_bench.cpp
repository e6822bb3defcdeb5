// Opening and closing a 5-minute FLAC file through the sound library on the virtual host,
// which measures its length from its last frames, beside the same for the 5-minute MP3, which
// walks its frame headers. Media: tools/make_fixtures.sh BUILD/bench-media bench (made here if missing).
//
//   flac_open_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include "bench/sound_bench.h"

namespace {

void openAndClose(benchmark::State& state, const char* path) {
    if (!sound_bench::startLibrary()) return state.SkipWithError("no output");
    for (auto _ : state) {
        SoundStream* stream = FSOUND_Stream_Open(path, STREAM_OPEN_MODE, 0, 0);
        if (!stream) return state.SkipWithError("did not open");
        if (FSOUND_Stream_GetLengthMs(stream) < sound_bench::FIVE_MINUTES_MS - 1000) state.SkipWithError("no length");
        FSOUND_Stream_Close(stream);
    }
}

void BM_OpenFlac(benchmark::State& state) { openAndClose(state, "\\five_minutes.flac"); }
void BM_OpenMp3(benchmark::State& state) { openAndClose(state, "\\five_minutes.mp3"); }

BENCHMARK(BM_OpenFlac)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenMp3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
