// Shared by the sound library's tests: the fixtures' folder, the library started once on the
// virtual host, and measures of the captured output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/files_testing.h"
#include "platform/host.h"
#include "platform/sound/sound_testing.h"
#include "platform/virtual/virtual_host.h"
#include "tests/test_media.h"

namespace sound_test {

// The build's test media (tests/test_media.h).
inline std::string fixtureFolder() { return test_media::folder(); }

// The virtual device at 48 kHz stereo, with the library started on it and the fixtures as
// the storage.
inline void startLibrary(int rate = 48000) {
    static bool started = [rate] {
        platform::setStorageRoot(fixtureFolder());
        platform::virtual_host::setAudioFormat(rate, 2, 1024);
        FSOUND_SetBufferSize(200);
        return FSOUND_Init(22050, 48, 2) != 0;
    }();
    ASSERT_TRUE(started);
}

// Plays on for `ms` of the virtual clock in steps of `stepMs`, so that what the library's own
// threads do in answer (an end callback, the next stream) comes between the steps.
inline void playFor(uint32_t ms, uint32_t stepMs = 10) {
    const uint32_t start = platform::host::now();
    while (platform::host::now() - start < ms) platform::virtual_host::advanceClock(stepMs);
}

// Waits (in real time: the scan runs on its own thread) until the background measuring of
// the stream's file is over.
inline void waitUntilMeasured(SoundStream* stream) {
    for (int wait = 0; wait < 1000 && !platform::sound::isStreamMeasured(stream); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(platform::sound::isStreamMeasured(stream));
}

// A 440 Hz tone near full scale moves at most about 900 LSB from one sample to the next; a cut
// mid-wave jumps by up to the whole amplitude.
constexpr int SMOOTH_STEP = 1500;

// The largest move from one frame to the next on the left channel, over [fromFrame, toFrame).
inline int largestStep(const std::vector<int16_t>& stereo, size_t fromFrame, size_t toFrame) {
    int largest = 0;
    for (size_t frame = fromFrame + 1; frame < toFrame && frame * 2 < stereo.size(); ++frame)
        largest = std::max(largest, std::abs(stereo[frame * 2] - stereo[frame * 2 - 2]));
    return largest;
}

inline std::vector<int16_t> takeCapture() {
    std::vector<int16_t> samples = platform::virtual_host::capturedAudio();
    platform::virtual_host::clearCapturedAudio();
    return samples;
}

// Left channel of frames [from, to) of an interleaved stereo capture.
inline std::vector<double> leftChannel(const std::vector<int16_t>& stereo, size_t from, size_t to) {
    std::vector<double> left;
    for (size_t frame = from; frame < to && frame * 2 < stereo.size(); ++frame)
        left.push_back(stereo[frame * 2]);
    return left;
}

inline double rms(const std::vector<double>& samples) {
    double sum = 0.0;
    for (double sample : samples) sum += sample * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// Rising zero crossings per second: the frequency of a clean tone.
inline double toneFrequency(const std::vector<double>& samples, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0 && samples[i] >= 0.0) ++crossings;
    return samples.empty() ? 0.0 : crossings * double(rate) / double(samples.size());
}

// The RMS of the fixtures' half-amplitude sine as the decoder gives it back (the encoder
// takes off half a decibel).
constexpr double TONE_RMS = 0.3358 * 32768.0;

// The largest difference between `part` and `whole` from sample `offset` on; -1 when part
// runs past the end. After a seek the decoder's filter state can differ from a straight run
// by a rounding step, so "the same samples" means within MAX_SEEK_ROUNDING, while a shift by
// one frame differs by thousands on the fixtures' tones.
inline int largestDifference(const std::vector<int16_t>& part, const std::vector<int16_t>& whole, size_t offset) {
    if (offset + part.size() > whole.size()) return -1;
    int largest = 0;
    for (size_t i = 0; i < part.size(); ++i)
        largest = std::max(largest, std::abs(int(part[i]) - int(whole[offset + i])));
    return largest;
}
constexpr int MAX_SEEK_ROUNDING = 2;

struct EndCounter {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> clockAtCall{0};
};

inline int countEnd(SoundStream*, void* data) {
    auto* counter = static_cast<EndCounter*>(data);
    counter->clockAtCall.store(platform::host::now());
    counter->calls.fetch_add(1);
    return 1;
}

inline std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The samples of a WAV file's data chunk.
inline std::vector<int16_t> wavSamples(const std::string& path) {
    std::vector<char> bytes = fileBytes(path);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
            return samples;
        }
        at += 8 + size;
    }
    return {};
}

// A test that hears the library: the capture on and emptied before it; after it every stream
// opened through open() stopped and closed, and no read fault left behind.
class CapturedStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        startLibrary();
        platform::virtual_host::setAudioCapture(true);
        takeCapture();
    }
    void TearDown() override {
        for (SoundStream* stream : opened) {
            FSOUND_Stream_Stop(stream);
            FSOUND_Stream_Close(stream);
        }
        platform::injectReadFault("", 0);
    }
    SoundStream* open(const std::string& name) {
        std::string path = "\\" + name;
        SoundStream* stream = FSOUND_Stream_Open(path.c_str(), STREAM_OPEN_MODE, 0, 0);
        if (stream) opened.push_back(stream);
        return stream;
    }
    // Plays the stream for `ms` of the virtual clock, its ends counted in `counter`. Call it in
    // ASSERT_NO_FATAL_FAILURE.
    void playCountingEnds(SoundStream* stream, EndCounter& counter, uint32_t ms) {
        FSOUND_Stream_SetEndCallback(stream, countEnd, &counter);
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        playFor(ms);
    }
    std::vector<SoundStream*> opened;
};

}  // namespace sound_test
