// A windowed-sinc resampler for interleaved stereo, exact for rational rate ratios: every
// output frame has its own precomputed kernel phase, so a 44.1 kHz stream on a 48 kHz device
// carries no interpolation noise. Output frame n stands at input time n * inRate / outRate.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::sound {

struct Resampler {
    int inRate = 0;
    int outRate = 0;
    int upFactor = 1;    // outRate / gcd: the number of kernel phases
    int downFactor = 1;  // inRate / gcd: input frames stepped per upFactor outputs
    std::vector<float> kernels;  // upFactor rows of RESAMPLER_TAPS
    // Input frames not yet behind the window, one array per channel so that the window's
    // sums run over contiguous samples.
    std::vector<float> left;
    std::vector<float> right;
    int historyFrames = 0;
    int64_t position = 0;  // input frame under the window's centre, relative to history start
    int phase = 0;         // 0 .. upFactor-1, in units of 1/upFactor input frames
    int64_t inputSeen = 0;  // real input frames since the last reset (for the end flush)
    int64_t outputMade = 0;
};

constexpr int RESAMPLER_TAPS = 32;  // 16 zero crossings on each side

// False when a rate is not positive or the ratio needs more phases than the table allows.
bool initResampler(Resampler& resampler, int inRate, int outRate);
void resetResampler(Resampler& resampler);  // forget the past, as after a seek

// Appends input and writes up to outCapacity output frames; answers the frames written.
// Input is held until the window has passed it, so outputs lag the input by half the window.
int resample(Resampler& resampler, const int16_t* input, int inputFrames, int16_t* output,
             int outCapacity);
// After the last input: writes the outputs that the held input still owes, so the total is
// ceil(inputFrames * outRate / inRate).
int flushResampler(Resampler& resampler, int16_t* output, int outCapacity);

}  // namespace platform::sound
