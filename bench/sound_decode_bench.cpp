// The sound library on the virtual host, beside the mpg123 program on the same files:
// decoding as fast as the clocked output lets it, the time from opening a 60-minute file to
// its first sample, and set-time anywhere in it (once the file is measured, and at once after
// opening). Media: tools/make_fixtures.sh BUILD/bench-media bench (made here if missing).
//
// The device runs at the files' 44.1 kHz, so the decode figures compare decoding alone. On a
// shared machine compare with interleaved repetitions:
//   sound_decode_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/sound_bench.h"
#include "platform/sound/sound_testing.h"
#include "platform/virtual/virtual_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using sound_bench::mediaFolder;
using sound_bench::startLibrary;

constexpr int SIXTY_MINUTES_MS = 3600000;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void runProgram(benchmark::State& state, const std::string& arguments) {
    std::string command = "mpg123 " + arguments + " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("mpg123 failed");
    }
}

void BM_LibraryDecodeFiveMinutes(benchmark::State& state) { sound_bench::decodeFiveMinutes(state, "\\five_minutes.mp3"); }
BENCHMARK(BM_LibraryDecodeFiveMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Mpg123ProgramDecodeFiveMinutes(benchmark::State& state) {
    runProgram(state, "-q -t '" + mediaFolder() + "/five_minutes.mp3'");
}
BENCHMARK(BM_Mpg123ProgramDecodeFiveMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Heard means mixed out: the clocked output waits for the decoder's first chunk.
bool firstSampleHeard() {
    platform::virtual_host::setAudioCapture(true);
    platform::virtual_host::clearCapturedAudio();
    platform::virtual_host::advanceClock(1);
    bool heard = false;
    for (int16_t sample : platform::virtual_host::capturedAudio()) heard = heard || sample != 0;
    platform::virtual_host::setAudioCapture(false);
    return heard;
}

void BM_OpenToFirstSampleSixtyMinutes(benchmark::State& state) {
    if (!startLibrary()) return state.SkipWithError("no output");
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        SoundStream* stream = FSOUND_Stream_Open("\\sixty_minutes.mp3", STREAM_OPEN_MODE, 0, 0);
        FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        bool heard = firstSampleHeard();
        state.SetIterationTime(seconds(Clock::now() - start));
        if (!heard) state.SkipWithError("nothing heard");
        FSOUND_Stream_Close(stream);
    }
}
BENCHMARK(BM_OpenToFirstSampleSixtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Places spread over the whole hour, the same every run.
int placeInHour(int iteration) { return int((int64_t(iteration) * 2654435761u) % uint64_t(SIXTY_MINUTES_MS - 1000)); }

void BM_SetTimeAnywhereMeasuredSixtyMinutes(benchmark::State& state) {
    if (!startLibrary()) return state.SkipWithError("no output");
    SoundStream* stream = FSOUND_Stream_Open("\\sixty_minutes.mp3", STREAM_OPEN_MODE, 0, 0);
    FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
    while (!platform::sound::isStreamMeasured(stream)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int iteration = 0;
    for (auto _ : state) {
        int target = placeInHour(++iteration);
        Clock::time_point start = Clock::now();
        FSOUND_Stream_SetTime(stream, target);
        bool heard = firstSampleHeard();
        state.SetIterationTime(seconds(Clock::now() - start));
        if (!heard || FSOUND_Stream_GetTime(stream) < target) state.SkipWithError("seek not heard");
    }
    FSOUND_Stream_Close(stream);
}
BENCHMARK(BM_SetTimeAnywhereMeasuredSixtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

void BM_SetTimeFarRightAfterOpenSixtyMinutes(benchmark::State& state) {
    if (!startLibrary()) return state.SkipWithError("no output");
    for (auto _ : state) {
        SoundStream* stream = FSOUND_Stream_Open("\\sixty_minutes.mp3", STREAM_OPEN_MODE, 0, 0);
        FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        Clock::time_point start = Clock::now();
        FSOUND_Stream_SetTime(stream, SIXTY_MINUTES_MS - 120000);
        bool heard = firstSampleHeard();
        state.SetIterationTime(seconds(Clock::now() - start));
        if (!heard) state.SkipWithError("seek not heard");
        FSOUND_Stream_Close(stream);
    }
}
BENCHMARK(BM_SetTimeFarRightAfterOpenSixtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// How long the background scan takes to measure the hour and build its seek index.
void BM_MeasureSixtyMinutes(benchmark::State& state) {
    if (!startLibrary()) return state.SkipWithError("no output");
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        SoundStream* stream = FSOUND_Stream_Open("\\sixty_minutes.mp3", STREAM_OPEN_MODE, 0, 0);
        while (!platform::sound::isStreamMeasured(stream)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(seconds(Clock::now() - start));
        if (FSOUND_Stream_GetLengthMs(stream) != SIXTY_MINUTES_MS) state.SkipWithError("wrong length");
        FSOUND_Stream_Close(stream);
    }
}
BENCHMARK(BM_MeasureSixtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The mpg123 program skipping to minute 58 and decoding one frame there.
void BM_Mpg123ProgramSeekSixtyMinutes(benchmark::State& state) {
    runProgram(state, "-q -t -k 150000 -n 1 '" + mediaFolder() + "/sixty_minutes.mp3'");
}
BENCHMARK(BM_Mpg123ProgramSeekSixtyMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
