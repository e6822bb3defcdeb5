// The output at the music's own rate, on a virtual device that takes any rate it is asked for
// (as a sound server does): opened at each file's rate, kept across an album whose rate
// changes (the join without silence), opened again at the music's rate once idle; at full
// volume a 16-bit file reaches the output bit for bit; the click keeps its pitch at any rate.
#include <thread>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;
using platform::virtual_host::audioOutputRate;

namespace {

class DeviceRateTest : public CapturedStreamsTest {
protected:
    void SetUp() override {
        platform::virtual_host::setAudioRateFollowsRequest(true);
        CapturedStreamsTest::SetUp();
    }
    void stopAndClose(SoundStream* stream) {
        FSOUND_Stream_Stop(stream);
        FSOUND_Stream_Close(stream);
        opened.erase(std::find(opened.begin(), opened.end(), stream));
    }
};

// Frames from the first to the last sample above `threshold` on the left channel, and the
// longest run of quieter frames between them.
struct Sounding {
    size_t first = 0;
    size_t last = 0;
    size_t longestQuiet = 0;
};
Sounding soundingOf(const std::vector<int16_t>& stereo, int threshold) {
    Sounding result;
    size_t frames = stereo.size() / 2;
    bool found = false;
    size_t quiet = 0;
    for (size_t frame = 0; frame < frames; ++frame) {
        if (std::abs(int(stereo[frame * 2])) > threshold) {
            if (!found) result.first = frame;
            if (found) result.longestQuiet = std::max(result.longestQuiet, quiet);
            found = true;
            result.last = frame;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return result;
}

TEST_F(DeviceRateTest, TheDeviceOpensAtTheRateOfEachFileThatStartsIt) {
    struct Case {
        const char* name;
        int rate;
        double frequency;
    };
    const Case cases[] = {
        {"tone_44k.flac", 44100, 1000.0}, {"mono_22k.mp3", 22050, 1000.0}, {"tone.ogg", 48000, 770.0},
        {"cbr_3s.mp3", 44100, 1000.0},    {"mpeg25_8k.mp3", 8000, 440.0},   {"tone.opus", 48000, 990.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundStream* stream = open(c.name);
        ASSERT_NE(stream, nullptr);
        takeCapture();
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        EXPECT_EQ(audioOutputRate(), c.rate);
        advanceClock(600);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 600);
        std::vector<int16_t> heard = takeCapture();
        EXPECT_EQ(heard.size(), size_t(c.rate) * 6 / 10 * 2);
        std::vector<double> steady = leftChannel(heard, size_t(c.rate) / 10, size_t(c.rate) / 2);
        EXPECT_NEAR(toneFrequency(steady, c.rate), c.frequency, 4.0);
        stopAndClose(stream);
    }
}

// 44.1 kHz, then 48 kHz, then 44.1 kHz, each queued after the one before as the player does
// it: the device stays at the rate the album started at, the middle track is resampled to it
// (at its pitch) and the joins hold no silence; once the device has been idle, a 48 kHz file
// opens it at 48 kHz again.
TEST_F(DeviceRateTest, AnAlbumWhoseRateChangesJoinsWithoutSilenceAtTheOpenRate) {
    const char* album[] = {"cbr_3s.mp3", "tone.ogg", "tone_44k.flac"};
    std::vector<SoundStream*> tracks;
    for (const char* name : album) {
        tracks.push_back(open(name));
        ASSERT_NE(tracks.back(), nullptr) << name;
        if (tracks.size() > 1) {
            ASSERT_TRUE(platform::sound::playAfter(tracks[tracks.size() - 2], tracks.back()));
        }
    }
    takeCapture();
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, tracks[0]), 0);
    for (int step = 0; step < 14; ++step) {
        advanceClock(500);
        ASSERT_EQ(audioOutputRate(), 44100) << "at " << step * 500 + 500 << " ms";
    }
    EXPECT_FALSE(platform::sound::isStreamPlaying(tracks[2]));
    std::vector<int16_t> heard = takeCapture();
    Sounding sounding = soundingOf(heard, 64);
    // The three lengths back to back: 3 s, 1.5 s and 1 s at 44.1 kHz.
    EXPECT_NEAR(double(sounding.last + 1 - sounding.first), 5.5 * 44100, 3.0);
    EXPECT_LE(sounding.longestQuiet, size_t(2)) << "a gap in the album";
    std::vector<double> middle = leftChannel(heard, sounding.first + 132300 + 4410, sounding.first + 132300 + 61740);
    EXPECT_NEAR(toneFrequency(middle, 44100), 770.0, 4.0) << "the 48 kHz track at the wrong pitch";

    advanceClock(1000);  // idle: the next start is a start afresh
    SoundStream* alone = open("tone.ogg");
    ASSERT_NE(alone, nullptr);
    takeCapture();
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, alone), 0);
    EXPECT_EQ(audioOutputRate(), 48000);
    advanceClock(500);
    std::vector<int16_t> again = takeCapture();
    EXPECT_NEAR(toneFrequency(leftChannel(again, 4800, 24000), 48000), 770.0, 4.0);
}

TEST_F(DeviceRateTest, ASixteenBitFileAtFullVolumeReachesTheOutputBitForBit) {
    // The reference decoders' own output: flac's, and mpg123's (the same library as ours).
    char pattern[] = "/tmp/ravu-rate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const std::string mp3Reference = scratch + "/cbr_3s.wav";
    const int decoded = std::system(("mpg123 -q -w '" + mp3Reference + "' '" + fixtureFolder() + "/cbr_3s.mp3'").c_str());
    struct Case {
        const char* name;
        std::string reference;
        int rate;
    };
    const Case cases[] = {
        {"tone_44k.flac", fixtureFolder() + "/tone_44k_flac.wav", 44100},
        {"cbr_3s.mp3", mp3Reference, 44100},
        {"tone.flac", fixtureFolder() + "/tone_flac.wav", 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> reference = wavSamples(c.reference);
        ASSERT_FALSE(reference.empty());
        SoundStream* stream = open(c.name);
        ASSERT_NE(stream, nullptr);
        takeCapture();
        int channel = FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        ASSERT_GE(channel, 0);
        ASSERT_TRUE(FSOUND_SetVolume(channel, 255));
        EXPECT_EQ(audioOutputRate(), c.rate);
        advanceClock(FSOUND_Stream_GetLengthMs(stream) + 200);
        std::vector<int16_t> heard = takeCapture();
        ASSERT_GE(heard.size(), reference.size());
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), heard.begin()));
        EXPECT_TRUE(std::all_of(heard.begin() + ptrdiff_t(reference.size()), heard.end(), [](int16_t v) { return v == 0; }));
        stopAndClose(stream);
        advanceClock(600);  // a start this soon after an end would follow it at the open rate
    }
    std::system(("rm -rf '" + scratch + "'").c_str());
    EXPECT_EQ(decoded, 0);
}

// A 10 ms click of 8-bit samples at 11025 Hz lasts 10 ms at whatever rate the music opened the
// device at.
TEST_F(DeviceRateTest, TheClickKeepsItsLengthAndPitchAtAnyOpenRate) {
    std::vector<uint8_t> click(110);
    for (size_t i = 0; i < click.size(); ++i) click[i] = (i / 5) % 2 ? 40 : 216;  // 1102.5 Hz square
    for (const char* name : {"mono_22k.mp3", "tone.ogg", "mpeg25_8k.mp3"}) {
        SCOPED_TRACE(name);
        SoundStream* stream = open(name);
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        advanceClock(100);
        const int rate = audioOutputRate();
        stopAndClose(stream);
        advanceClock(100);
        takeCapture();
        ASSERT_TRUE(platform::sound::playEffect(click.data(), int(click.size()), 11025, 8));
        advanceClock(100);
        std::vector<int16_t> heard = takeCapture();
        Sounding sounding = soundingOf(heard, 8000);
        EXPECT_NEAR(double(sounding.last + 1 - sounding.first) * 1000.0 / rate, 10.0, 0.8) << "at " << rate << " Hz";
    }
}

}  // namespace
