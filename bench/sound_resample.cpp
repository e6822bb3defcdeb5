// The sound library's resampler as a filter: raw interleaved 16-bit stereo at one rate on
// standard input, the same at another on standard output, the whole signal in one go. The
// benchmarks resample a reference decode with it, so that what the player makes of an album
// at another rate can be compared with the reference sample for sample.
//
//   sound_resample IN_RATE OUT_RATE <in.raw >out.raw
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sound/resampler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sound_resample IN_RATE OUT_RATE <in.raw >out.raw\n");
        return 2;
    }
    platform::sound::Resampler resampler;
    if (!platform::sound::initResampler(resampler, std::atoi(argv[1]), std::atoi(argv[2]))) {
        std::fprintf(stderr, "sound_resample: rates refused\n");
        return 2;
    }
    std::vector<int16_t> in(4096 * 2);
    std::vector<int16_t> out(8192 * 2);
    auto write = [&](int frames) { std::fwrite(out.data(), sizeof(int16_t) * 2, size_t(frames), stdout); };
    size_t got;
    while ((got = std::fread(in.data(), sizeof(int16_t) * 2, 4096, stdin)) > 0) {
        int made = platform::sound::resample(resampler, in.data(), int(got), out.data(), 8192);
        write(made);
        while (made == 8192) write(made = platform::sound::resample(resampler, nullptr, 0, out.data(), 8192));
    }
    for (int made; (made = platform::sound::flushResampler(resampler, out.data(), 8192)) > 0;) write(made);
    return 0;
}
