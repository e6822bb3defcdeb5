// Streaming resampling of interleaved 16-bit stereo by libsoxr (high quality), in blocks of any
// size. Output frame n stands at input time n * inRate / outRate: the filter's delay is taken
// out, and the total after the flush is ceil(inputFrames * outRate / inRate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::sound {

struct ResamplerState;  // resampler.cpp

// Input the library has not taken yet: taken from the front, added at the back, without moving
// what stays on every take.
struct PendingInput {
    std::vector<int16_t> samples;
    size_t start = 0;  // samples[start] is the first not taken

    bool empty() const { return start == samples.size(); }
    const int16_t* data() const { return samples.data() + start; }
    int frames() const { return int((samples.size() - start) / 2); }
    void take(size_t frames);
    void append(const int16_t* from, size_t frames) { samples.insert(samples.end(), from, from + frames * 2); }
    void clear() {
        samples.clear();
        start = 0;
    }
};

struct Resampler {
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    int inRate = 0;
    int outRate = 0;
    ResamplerState* state = nullptr;
    PendingInput pending;
    int64_t inputSeen = 0;  // real input frames since the last reset (for the end flush)
    int64_t outputMade = 0;
    bool flushing = false;
    // Where this track stands in a chain of tracks resampled as one signal: the input frames
    // and outputs of the tracks before it (0 for a track on its own).
    int64_t inputBase = 0;
    int64_t outputBase = 0;
    int64_t dropOutputs = 0;  // outputs of a primed past still to be thrown away
    bool fedFollowing = false;
};

// Input frames per whole number of outputs (inRate / gcd).
int resamplerInputPeriod(const Resampler& resampler);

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

// Gapless joins at the same rate: the track that follows continues the signal.
// The end of a track whose next track's first frames are known: like flushResampler, but the
// filter reaches into `following` instead of silence (fed once; call until it answers 0).
int finishResampler(Resampler& resampler, const int16_t* following, int followingFrames, int16_t* output,
                    int outCapacity);
// The start of the track that follows one finished that way: `tail` is the end of the track
// before (at least the filter's reach, and as long as primeLength asks), `inputBase` and
// `outputBase` what that track and those before it took in and gave out.
void primeResampler(Resampler& resampler, const int16_t* tail, int tailFrames, int64_t inputBase, int64_t outputBase);
// How many frames of the track before to prime with: at least `reach`, ending on a whole
// output so that the outputs go on at the very phase where the track before stopped.
int primeLength(const Resampler& resampler, int64_t inputBase, int reach);

}  // namespace platform::sound
