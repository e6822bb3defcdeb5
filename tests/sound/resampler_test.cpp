// The resampler: exact output counts whatever the block sizes, a clean tone after a rate
// change, unity gain for a constant, and no delay between input and output time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/sound/resampler.h"

using platform::sound::Resampler;

namespace {

std::vector<int16_t> sine(int frames, int rate, double frequency, double amplitude) {
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        auto value = int16_t(std::lrint(amplitude * std::sin(2.0 * M_PI * frequency * i / rate)));
        samples[size_t(i) * 2] = value;
        samples[size_t(i) * 2 + 1] = int16_t(-value);
    }
    return samples;
}

// Runs the input through in blocks of `inBlock` frames, with room for `outBlock` per call; with
// `following`, the end reaches into those frames instead of silence.
std::vector<int16_t> run(Resampler& resampler, const std::vector<int16_t>& input, int inBlock, int outBlock,
                         const std::vector<int16_t>* following = nullptr) {
    std::vector<int16_t> output;
    std::vector<int16_t> room(size_t(outBlock) * 2);
    int frames = int(input.size() / 2);
    for (int at = 0; at < frames; at += inBlock) {
        int count = std::min(inBlock, frames - at);
        int made = platform::sound::resample(resampler, input.data() + size_t(at) * 2, count, room.data(), outBlock);
        output.insert(output.end(), room.begin(), room.begin() + made * 2);
        while (made == outBlock) {  // held input may owe more than one call's room
            made = platform::sound::resample(resampler, nullptr, 0, room.data(), outBlock);
            output.insert(output.end(), room.begin(), room.begin() + made * 2);
        }
    }
    for (;;) {
        int made = following ? platform::sound::finishResampler(resampler, following->data(),
                                                                int(following->size() / 2), room.data(), outBlock)
                             : platform::sound::flushResampler(resampler, room.data(), outBlock);
        output.insert(output.end(), room.begin(), room.begin() + made * 2);
        if (made == 0) break;
    }
    return output;
}

TEST(Resampler, MakesExactlyTheOutputsThatTheInputCovers) {
    struct Case {
        int inRate, outRate, frames, inBlock, outBlock;
    };
    const Case cases[] = {
        {44100, 48000, 132300, 1152, 1024}, {22050, 48000, 44100, 576, 1024},
        {48000, 44100, 48000, 1152, 1024},  {44100, 48000, 1, 1, 1},
        {32000, 48000, 1000, 7, 3},         {11025, 96000, 12345, 1152, 4096},
    };
    for (const Case& c : cases) {
        Resampler resampler;
        ASSERT_TRUE(platform::sound::initResampler(resampler, c.inRate, c.outRate));
        std::vector<int16_t> output = run(resampler, sine(c.frames, c.inRate, 1000.0, 8000.0), c.inBlock, c.outBlock);
        long long expected = (long long)(c.frames) * c.outRate / c.inRate +
                             ((long long)(c.frames) * c.outRate % c.inRate ? 1 : 0);
        EXPECT_EQ((long long)(output.size() / 2), expected) << c.inRate << " to " << c.outRate;
    }
}

TEST(Resampler, AToneComesOutCleanInPhaseAndAtItsLevel) {
    struct Case {
        int inRate, outRate;
    };
    for (Case c : {Case{44100, 48000}, Case{22050, 48000}, Case{48000, 44100}}) {
        Resampler resampler;
        ASSERT_TRUE(platform::sound::initResampler(resampler, c.inRate, c.outRate));
        std::vector<int16_t> output = run(resampler, sine(c.inRate, c.inRate, 1000.0, 16000.0), 1152, 1024);
        // Against the ideal tone at the output rate, away from the edges: any delay, gain or
        // interpolation error shows as residual.
        std::vector<int16_t> ideal = sine(c.outRate, c.outRate, 1000.0, 16000.0);
        double error = 0.0;
        double signal = 0.0;
        for (int i = 200; i < c.outRate - 200; ++i) {
            double difference = double(output[size_t(i) * 2]) - ideal[size_t(i) * 2];
            error += difference * difference;
            signal += double(ideal[size_t(i) * 2]) * ideal[size_t(i) * 2];
            EXPECT_EQ(output[size_t(i) * 2 + 1], int16_t(-output[size_t(i) * 2])) << i;
        }
        double snr = 10.0 * std::log10(signal / error);
        EXPECT_GT(snr, 75.0) << c.inRate << " to " << c.outRate;
    }
}

TEST(Resampler, AConstantPassesUnchangedAndRatesAreChecked) {
    Resampler resampler;
    ASSERT_TRUE(platform::sound::initResampler(resampler, 44100, 48000));
    std::vector<int16_t> constant(4410 * 2, 12345);
    std::vector<int16_t> output = run(resampler, constant, 441, 512);
    // Away from the steps from and to silence at the edges, where the filter rings (2 ms).
    for (size_t i = 96 * 2; i < output.size() - 96 * 2; ++i) ASSERT_EQ(output[i], 12345) << i;
    EXPECT_FALSE(platform::sound::initResampler(resampler, 0, 48000));
    EXPECT_FALSE(platform::sound::initResampler(resampler, 44100, -1));
}

// A signal cut into pieces, each piece ending into the first frames of the next and starting
// primed with the end of the one before, comes out as the whole signal resampled in one go:
// the same number of outputs, at the same phase, joins and all. Cuts fall on and off the
// rates' period, and a piece may be shorter than what the filter reaches.
TEST(Resampler, PiecesResampledAsAChainMakeTheWholeSignal) {
    struct Case {
        int inRate, outRate;
        std::vector<int> cuts;
    };
    const Case cases[] = {
        {44100, 48000, {50000}},
        {44100, 48000, {13230, 13231, 40000}},  // a piece of one frame
        {22050, 48000, {7000, 7100, 30001}},
        {32000, 44100, {640, 20000}},
    };
    const int reach = 2048;
    for (const Case& c : cases) {
        std::vector<int16_t> whole = sine(c.inRate * 2, c.inRate, 3000.0, 12000.0);
        Resampler one;
        ASSERT_TRUE(platform::sound::initResampler(one, c.inRate, c.outRate));
        std::vector<int16_t> expected = run(one, whole, 1152, 1024);

        std::vector<int> bounds = c.cuts;
        bounds.insert(bounds.begin(), 0);
        bounds.push_back(int(whole.size() / 2));
        std::vector<int16_t> chained;
        int64_t inputBase = 0;
        for (size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
            auto frame = [&](int at) { return whole.begin() + ptrdiff_t(at) * 2; };
            std::vector<int16_t> own(frame(bounds[piece]), frame(bounds[piece + 1]));
            Resampler resampler;
            ASSERT_TRUE(platform::sound::initResampler(resampler, c.inRate, c.outRate));
            if (piece > 0) {
                int length = platform::sound::primeLength(resampler, inputBase, reach);
                std::vector<int16_t> tail(frame(int(inputBase) - length), frame(int(inputBase)));
                int64_t outputBase = (inputBase * c.outRate + c.inRate - 1) / c.inRate;
                ASSERT_EQ(int64_t(chained.size() / 2), outputBase) << c.inRate << " piece " << piece;
                platform::sound::primeResampler(resampler, tail.data(), length, inputBase, outputBase);
            }
            std::vector<int16_t> next;
            if (piece + 2 < bounds.size()) next.assign(frame(bounds[piece + 1]), frame(std::min(bounds[piece + 1] + 4096, bounds.back())));
            std::vector<int16_t> made = run(resampler, own, 1152, 1024, next.empty() ? nullptr : &next);
            chained.insert(chained.end(), made.begin(), made.end());
            inputBase = bounds[piece + 1];
        }
        ASSERT_EQ(chained.size(), expected.size()) << c.inRate << " to " << c.outRate;
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (std::abs(chained[i] - expected[i]) > worst) {
                worst = std::abs(chained[i] - expected[i]);
                worstAt = i / 2;
            }
        }
        EXPECT_LE(worst, 2) << c.inRate << " to " << c.outRate << " at output " << worstAt;
    }
}

}  // namespace
