// Polyphase windowed-sinc resampling. The ratio is reduced to upFactor / downFactor; output
// frame n sits at input time n * downFactor / upFactor, whose fraction is always a multiple of
// 1 / upFactor, so one kernel row per phase makes every output exact (no phase rounding).
#include "platform/sound/resampler.h"
#include "platform/sound/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform::sound {

namespace {

constexpr int HALF_TAPS = RESAMPLER_TAPS / 2;
constexpr int MAX_PHASES = 4096;
// Pass up to 92% of the narrower Nyquist band; the rest is the window's transition.
constexpr double PASSBAND = 0.92;
constexpr double KAISER_BETA = 8.0;
constexpr int LANES = 8;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double kaiser(double x) {  // x in [-1, 1]
    double inside = 1.0 - x * x;
    return inside <= 0.0 ? 0.0 : besselI0(KAISER_BETA * std::sqrt(inside)) / besselI0(KAISER_BETA);
}

void buildKernels(Resampler& resampler) {
    double cutoff = PASSBAND;
    if (resampler.outRate < resampler.inRate)
        cutoff *= double(resampler.outRate) / resampler.inRate;
    resampler.kernels.assign(size_t(resampler.upFactor) * RESAMPLER_TAPS, 0.0f);
    for (int phase = 0; phase < resampler.upFactor; ++phase) {
        double fraction = double(phase) / resampler.upFactor;
        double row[RESAMPLER_TAPS];
        double sum = 0.0;
        for (int tap = 0; tap < RESAMPLER_TAPS; ++tap) {
            double x = tap - (HALF_TAPS - 1) - fraction;
            double argument = M_PI * cutoff * x;
            double sinc = std::fabs(argument) < 1e-12 ? 1.0 : std::sin(argument) / argument;
            row[tap] = sinc * kaiser(x / HALF_TAPS);
            sum += row[tap];
        }
        // Each row sums to one so that a constant passes unchanged.
        for (int tap = 0; tap < RESAMPLER_TAPS; ++tap)
            resampler.kernels[size_t(phase) * RESAMPLER_TAPS + tap] = float(row[tap] / sum);
    }
}

int16_t toSample(float value) {
    float clamped = std::clamp(value, -32768.0f, 32767.0f);
    return int16_t(clamped + (clamped >= 0.0f ? 0.5f : -0.5f));
}

// Writes outputs while the window has all its input; answers the count. Most of the time spent
// resampling is spent here, and wider vectors halve it where the processor has them.
SOUND_VECTOR_CLONES int produce(Resampler& resampler, int16_t* output, int outCapacity) {
    int made = 0;
    while (made < outCapacity && resampler.position + RESAMPLER_TAPS <= resampler.historyFrames) {
        const float* kernel = &resampler.kernels[size_t(resampler.phase) * RESAMPLER_TAPS];
        const float* left = resampler.left.data() + resampler.position;
        const float* right = resampler.right.data() + resampler.position;
        // Vertical partial sums in fixed lanes vectorise without reassociating the sum.
        float leftLanes[LANES] = {};
        float rightLanes[LANES] = {};
        for (int block = 0; block < RESAMPLER_TAPS; block += LANES) {
            for (int lane = 0; lane < LANES; ++lane) {
                leftLanes[lane] += kernel[block + lane] * left[block + lane];
                rightLanes[lane] += kernel[block + lane] * right[block + lane];
            }
        }
        float leftSum = 0.0f;
        float rightSum = 0.0f;
        for (int lane = 0; lane < LANES; ++lane) {
            leftSum += leftLanes[lane];
            rightSum += rightLanes[lane];
        }
        output[made * 2] = toSample(leftSum);
        output[made * 2 + 1] = toSample(rightSum);
        ++made;
        // The step is about one input frame: subtracting beats dividing by far.
        resampler.phase += resampler.downFactor;
        while (resampler.phase >= resampler.upFactor) {
            resampler.phase -= resampler.upFactor;
            ++resampler.position;
        }
    }
    resampler.outputMade += made;
    return made;
}

void dropConsumed(Resampler& resampler) {
    int64_t keep = resampler.historyFrames - resampler.position;
    if (keep < 0) keep = 0;
    if (resampler.position > 0 && keep > 0) {
        std::memmove(resampler.left.data(), resampler.left.data() + resampler.position, size_t(keep) * sizeof(float));
        std::memmove(resampler.right.data(), resampler.right.data() + resampler.position, size_t(keep) * sizeof(float));
    }
    resampler.position = resampler.position > resampler.historyFrames
                             ? resampler.position - resampler.historyFrames
                             : 0;
    resampler.historyFrames = int(keep);
}

void append(Resampler& resampler, const int16_t* input, int frames) {
    size_t needed = size_t(resampler.historyFrames + frames);
    if (resampler.left.size() < needed) {
        resampler.left.resize(needed);
        resampler.right.resize(needed);
    }
    float* left = resampler.left.data() + resampler.historyFrames;
    float* right = resampler.right.data() + resampler.historyFrames;
    for (int i = 0; i < frames; ++i) {
        left[i] = input ? float(input[i * 2]) : 0.0f;
        right[i] = input ? float(input[i * 2 + 1]) : 0.0f;
    }
    resampler.historyFrames += frames;
}

}  // namespace

bool initResampler(Resampler& resampler, int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0) return false;
    int divisor = std::gcd(inRate, outRate);
    if (outRate / divisor > MAX_PHASES) return false;
    resampler.inRate = inRate;
    resampler.outRate = outRate;
    resampler.upFactor = outRate / divisor;
    resampler.downFactor = inRate / divisor;
    buildKernels(resampler);
    resetResampler(resampler);
    return true;
}

void resetResampler(Resampler& resampler) {
    // The window starts centred on input frame 0 with silence before it.
    resampler.left.assign(size_t(HALF_TAPS - 1), 0.0f);
    resampler.right.assign(size_t(HALF_TAPS - 1), 0.0f);
    resampler.historyFrames = HALF_TAPS - 1;
    resampler.position = 0;
    resampler.phase = 0;
    resampler.inputSeen = 0;
    resampler.outputMade = 0;
}

int resample(Resampler& resampler, const int16_t* input, int inputFrames, int16_t* output,
             int outCapacity) {
    if (inputFrames > 0) {
        append(resampler, input, inputFrames);
        resampler.inputSeen += inputFrames;
    }
    int made = produce(resampler, output, outCapacity);
    dropConsumed(resampler);
    return made;
}

int flushResampler(Resampler& resampler, int16_t* output, int outCapacity) {
    int64_t owed = (resampler.inputSeen * resampler.upFactor + resampler.downFactor - 1) /
                       resampler.downFactor -
                   resampler.outputMade;
    if (owed <= 0) return 0;
    // Silence after the end lets the window pass the last input frames.
    if (resampler.historyFrames < resampler.position + RESAMPLER_TAPS)
        append(resampler, nullptr, int(resampler.position + RESAMPLER_TAPS - resampler.historyFrames));
    int capacity = outCapacity < owed ? outCapacity : int(owed);
    int made = 0;
    while (made < capacity) {
        int step = produce(resampler, output + made * 2, capacity - made);
        made += step;
        dropConsumed(resampler);
        if (step == 0) append(resampler, nullptr, RESAMPLER_TAPS);
    }
    return made;
}

}  // namespace platform::sound
