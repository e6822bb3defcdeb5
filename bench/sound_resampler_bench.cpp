// The resampler alone: one second of stereo at 44.1 or 22.05 kHz to a 48 kHz device, flushed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/sound/resampler.h"

namespace {

// Each timed pass feeds one second of input in blocks and then drains the resampler; the sine
// input, the buffers and the rate setup stay outside the timed loop.
void BM_ResampleOneSecond(benchmark::State& state) {
    int inRate = int(state.range(0));
    std::vector<int16_t> input(size_t(inRate) * 2);
    for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(10000.0 * std::sin(double(i) * 0.01));
    // Room for 48032 stereo frames, 32 more than a full pass should make. Counts are in frames, so
    // every offset into the buffers is doubled.
    std::vector<int16_t> output(48000 * 2 + 64);
    platform::sound::Resampler resampler;
    platform::sound::initResampler(resampler, inRate, 48000);
    for (auto _ : state) {
        int made = 0;
        for (int at = 0; at < inRate; at += 1152) {
            // At 44100 Hz, 38 whole blocks cover 43776 frames and the last one holds the remaining
            // 324.
            int count = std::min(1152, inRate - at);
            made += platform::sound::resample(resampler, input.data() + at * 2, count, output.data() + made * 2,
                                              int(output.size() / 2) - made);
        }
        for (int step; (step = platform::sound::flushResampler(resampler, output.data() + made * 2,
                                                               int(output.size() / 2) - made)) > 0;)
            made += step;
        benchmark::DoNotOptimize(output.data());
        if (made != 48000) state.SkipWithError("not a second of output");
        // Clears what the flushed pass left behind, so that the next pass starts from the same
        // state.
        platform::sound::resetResampler(resampler);
    }
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(BM_ResampleOneSecond)->Arg(44100)->Arg(22050)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
