// libsoxr, streaming, at its high quality: a short filter keeps a plain tone clean either way,
// but only a long one keeps the top octave (an 18 kHz tone at 44.1 to 48 kHz comes out 74 dB
// clean, against 31 dB from a 32-tap windowed sinc), and at about 1 ms a second of audio the
// cost is small beside decoding.
#include "platform/sound/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace platform::sound {

struct ResamplerState {
    soxr_t handle = nullptr;
};

namespace {

constexpr int CHANNELS = 2;

const int16_t NO_INPUT[CHANNELS] = {};

// Feeds `frames` of input (null: the end of input) and takes what fits; answers the frames
// written and sets `taken` to the input frames the library took.
int process(Resampler& resampler, const int16_t* input, int frames, int16_t* output, int outCapacity, size_t& taken) {
    size_t made = 0;
    taken = 0;
    if (outCapacity <= 0 && input) return 0;
    soxr_error_t error = soxr_process(resampler.state->handle, input, input ? size_t(frames) : 0, input ? &taken : nullptr,
                                      output, size_t(outCapacity), &made);
    return error ? 0 : int(made);
}

int resampleHeld(Resampler& resampler, const int16_t* input, int inputFrames, int16_t* output, int outCapacity) {
    if (!resampler.state || resampler.flushing) return 0;
    int made = 0;
    size_t taken = 0;
    if (!resampler.pending.empty()) {
        made += process(resampler, resampler.pending.data(), resampler.pending.frames(), output, outCapacity, taken);
        resampler.pending.take(taken);
    }
    if (inputFrames > 0 && input) {
        resampler.inputSeen += inputFrames;
        if (resampler.pending.empty()) {
            made += process(resampler, input, inputFrames, output + made * CHANNELS, outCapacity - made, taken);
        } else {
            taken = 0;
        }
        resampler.pending.append(input + taken * CHANNELS, size_t(inputFrames) - taken);
    } else if (made < outCapacity) {
        // Nothing new: take what the library still holds (a null input would end the signal).
        made += process(resampler, NO_INPUT, 0, output + made * CHANNELS, outCapacity - made, taken);
    }
    resampler.outputMade += made;
    return made;
}

// A primed past is heard by the track before: its outputs, the first the library makes, go.
// Answers how many of the `made` outputs at `output` stay (moved to its start).
int dropPrimed(Resampler& resampler, int16_t* output, int made) {
    int dropped = int(std::min<int64_t>(made, resampler.dropOutputs));
    if (dropped == 0) return made;
    std::memmove(output, output + dropped * CHANNELS, size_t(made - dropped) * CHANNELS * sizeof(int16_t));
    resampler.dropOutputs -= dropped;
    return made - dropped;
}

// What the track owes to the end of its input, counted along the chain it stands in.
int64_t owedOutputs(const Resampler& resampler) {
    int64_t input = resampler.inputBase + resampler.inputSeen;
    return (input * resampler.outRate + resampler.inRate - 1) / resampler.inRate - resampler.outputBase -
           resampler.outputMade;
}

}  // namespace

void PendingInput::take(size_t frames) {
    start += frames * CHANNELS;
    if (start >= samples.size()) {
        clear();
    } else if (start > samples.size() / 2) {
        // Moved only once what was taken outweighs what stays.
        samples.erase(samples.begin(), samples.begin() + ptrdiff_t(start));
        start = 0;
    }
}

Resampler::~Resampler() {
    if (state) soxr_delete(state->handle);
    delete state;
}

bool initResampler(Resampler& resampler, int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0) return false;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // the same input makes the same output, every time
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the decoder's thread is enough
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(double(inRate), double(outRate), CHANNELS, &error, &io, &quality, &runtime);
    if (error || !handle) return false;
    if (resampler.state) soxr_delete(resampler.state->handle);
    else resampler.state = new ResamplerState;
    resampler.state->handle = handle;
    resampler.inRate = inRate;
    resampler.outRate = outRate;
    resetResampler(resampler);
    return true;
}

void resetResampler(Resampler& resampler) {
    if (resampler.state) soxr_clear(resampler.state->handle);
    resampler.pending.clear();
    resampler.inputSeen = 0;
    resampler.outputMade = 0;
    resampler.flushing = false;
    resampler.inputBase = 0;
    resampler.outputBase = 0;
    resampler.dropOutputs = 0;
    resampler.fedFollowing = false;
}

int resamplerInputPeriod(const Resampler& resampler) {
    return resampler.inRate > 0 ? resampler.inRate / std::gcd(resampler.inRate, resampler.outRate) : 1;
}

int resample(Resampler& resampler, const int16_t* input, int inputFrames, int16_t* output, int outCapacity) {
    int made = resampleHeld(resampler, input, inputFrames, output, outCapacity);
    while (resampler.dropOutputs > 0 && made > 0) {
        int kept = dropPrimed(resampler, output, made);
        resampler.outputMade -= made - kept;
        made = kept > 0 ? kept : resampleHeld(resampler, nullptr, 0, output, outCapacity);
    }
    return made;
}

int finishResampler(Resampler& resampler, const int16_t* following, int followingFrames, int16_t* output,
                    int outCapacity) {
    if (!resampler.state) return 0;
    int capacity = int(std::min<int64_t>(std::max<int64_t>(owedOutputs(resampler), 0), outCapacity));
    int made = 0;
    size_t taken = 0;
    if (!resampler.fedFollowing) {
        // The following frames count as this track's pending input, not as its own.
        resampler.pending.append(following, size_t(followingFrames));
        resampler.fedFollowing = true;
        resampler.flushing = true;  // the end is known: no more input, only what is owed
    }
    while (made < capacity) {
        const int16_t* input = resampler.pending.empty() ? NO_INPUT : resampler.pending.data();
        int step = process(resampler, input, resampler.pending.frames(), output + made * CHANNELS, capacity - made, taken);
        resampler.pending.take(taken);
        if (step == 0 && taken == 0) break;
        made += dropPrimed(resampler, output + made * CHANNELS, step);
    }
    resampler.outputMade += made;
    if (made < capacity) made += flushResampler(resampler, output + made * CHANNELS, outCapacity - made);
    return made;
}

void primeResampler(Resampler& resampler, const int16_t* tail, int tailFrames, int64_t inputBase, int64_t outputBase) {
    resetResampler(resampler);
    resampler.inputBase = inputBase;
    resampler.outputBase = outputBase;
    // The tail ends at inputBase; it starts on a whole output, whose index is the first of ours
    // minus what we drop.
    int64_t start = inputBase - tailFrames;
    resampler.dropOutputs = outputBase - start * resampler.outRate / resampler.inRate;
    resampler.pending.append(tail, size_t(tailFrames));
}

int primeLength(const Resampler& resampler, int64_t inputBase, int reach) {
    int period = resamplerInputPeriod(resampler);
    int length = int(inputBase % period);
    while (length < reach) length += period;
    return int(std::min<int64_t>(length, inputBase));
}

int flushResampler(Resampler& resampler, int16_t* output, int outCapacity) {
    if (!resampler.state) return 0;
    int64_t owed = owedOutputs(resampler);
    int capacity = int(std::min<int64_t>(std::max<int64_t>(owed, 0), outCapacity));
    int made = 0;
    size_t taken = 0;
    while (!resampler.pending.empty() && made < capacity) {
        int step = process(resampler, resampler.pending.data(), resampler.pending.frames(), output + made * CHANNELS,
                           capacity - made, taken);
        resampler.pending.take(taken);
        if (step == 0 && taken == 0) break;
        made += dropPrimed(resampler, output + made * CHANNELS, step);
    }
    resampler.flushing = true;
    while (made < capacity) {
        int step = process(resampler, nullptr, 0, output + made * CHANNELS, capacity - made, taken);
        if (step == 0) break;
        made += dropPrimed(resampler, output + made * CHANNELS, step);
    }
    // The library may owe a frame less than the count promises: the last output is silence.
    if (made < capacity && resampler.pending.empty()) {
        std::memset(output + made * CHANNELS, 0, size_t(capacity - made) * CHANNELS * sizeof(int16_t));
        made = capacity;
    }
    resampler.outputMade += made;
    return made;
}

}  // namespace platform::sound
