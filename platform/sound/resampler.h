// Streaming resampling of interleaved 16-bit stereo by libsoxr (high quality), in blocks of any
// size. Output frame n stands at input time n * inRate / outRate: the filter's delay is taken
// out, and the total after the flush is ceil(inputFrames * outRate / inRate).
#pragma once

#include <cstdint>
#include <vector>

namespace platform::sound {

struct ResamplerState;  // resampler.cpp

struct Resampler {
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    int inRate = 0;
    int outRate = 0;
    ResamplerState* state = nullptr;
    std::vector<int16_t> pending;  // input the library has not taken yet
    int64_t inputSeen = 0;  // real input frames since the last reset (for the end flush)
    int64_t outputMade = 0;
    bool flushing = false;
};

// False when a rate is not positive or the library refuses the pair.
bool initResampler(Resampler& resampler, int inRate, int outRate);
void resetResampler(Resampler& resampler);  // forget the past, as after a seek

// Appends input and writes up to outCapacity output frames; answers the frames written.
// Input is held until the filter has passed it, so outputs lag the input.
int resample(Resampler& resampler, const int16_t* input, int inputFrames, int16_t* output,
             int outCapacity);
// After the last input: writes the outputs that the held input still owes (call until it
// answers 0); resample may not be called again before a reset.
int flushResampler(Resampler& resampler, int16_t* output, int outCapacity);

}  // namespace platform::sound
