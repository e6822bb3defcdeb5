// FLAC streams out of the ordinary, on the virtual host at 48 kHz (the fixtures' rate, so that
// nothing is resampled): what is heard is held against what the reference tools make of them.
#include "platform/sound/music_kind.h"
#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;

namespace {

// Index of the first sample where `heard` differs from `reference`.
size_t firstDifference(const std::vector<int16_t>& heard, const std::vector<int16_t>& reference) {
    size_t index = 0;
    while (index < heard.size() && index < reference.size() && heard[index] == reference[index]) ++index;
    return index;
}

// A fixture, what the reference tool decodes it to (a WAV file of `frames` stereo frames) and
// its length.
struct Decoded {
    const char* file;
    const char* reference;
    size_t frames;
    int lengthMs;
};

// What playThrough leaves for the test to look at further.
struct PlayedThrough {
    SoundStream* stream = nullptr;
    std::vector<int16_t> reference;
    std::vector<int16_t> heard;
};

class FlacTest : public CapturedStreamsTest {
protected:
    // Opens `decoded.file` and plays it from its start for `ms`: from the open on its length is
    // `lengthMs`; it ends once, at that length; and what is heard begins with the reference, to
    // the sample. Call it in ASSERT_NO_FATAL_FAILURE.
    void playThrough(const Decoded& decoded, uint32_t ms, PlayedThrough& played) {
        played.reference = wavSamples(fixtureFolder() + "/" + decoded.reference);
        ASSERT_EQ(played.reference.size(), decoded.frames * 2) << decoded.file;
        played.stream = open(decoded.file);
        ASSERT_NE(played.stream, nullptr) << decoded.file;
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(played.stream), decoded.lengthMs) << decoded.file;
        EndCounter counter;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(played.stream, counter, ms)) << decoded.file;
        played.heard = takeCapture();
        EXPECT_EQ(counter.calls.load(), 1) << decoded.file;
        EXPECT_EQ(FSOUND_Stream_GetTime(played.stream), decoded.lengthMs) << decoded.file;
        ASSERT_GE(played.heard.size(), played.reference.size()) << decoded.file;
        EXPECT_EQ(firstDifference(played.heard, played.reference), played.reference.size()) << decoded.file;
    }
};

// 32-bit samples at the top of their range become the top of the 16-bit range, never a click
// to the bottom of it.
TEST_F(FlacTest, FullScale32BitSamplesComeOutAsSoxRoundsThem) {
    const std::vector<int16_t> reference = wavSamples(fixtureFolder() + "/loud_32bit.wav");
    ASSERT_EQ(reference.size(), size_t(24000 * 2));
    SoundStream* stream = open("loud_32bit.flac");
    ASSERT_NE(stream, nullptr);
    EndCounter counter;
    ASSERT_NO_FATAL_FAILURE(playCountingEnds(stream, counter, 700));
    const std::vector<int16_t> heard = takeCapture();
    EXPECT_EQ(counter.calls.load(), 1);
    ASSERT_GE(heard.size(), reference.size());
    EXPECT_EQ(firstDifference(heard, reference), reference.size());
    EXPECT_EQ(std::count(heard.begin(), heard.begin() + long(reference.size()), int16_t(32767)),
              std::count(reference.begin(), reference.end(), int16_t(32767)));
}

// The header of each cut file promises 1.5 s; from the open on, its length is what decodes, as
// flac itself decodes it going on through errors (ffmpeg stops at the same sample).
TEST_F(FlacTest, ACutFileHasTheLengthOfItsWholeFramesFromTheStart) {
    const Decoded cases[] = {
        {"truncated.flac", "truncated_flac.wav", 24576, 512},
        {"truncated.oga", "truncated_oga.wav", 16384, 341},  // up to the last whole page
    };
    for (const Decoded& c : cases) {
        PlayedThrough played;
        ASSERT_NO_FATAL_FAILURE(playThrough(c, 1000, played));
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(played.stream), c.lengthMs) << c.file;
        for (size_t i = played.reference.size(); i < played.heard.size(); ++i)
            ASSERT_EQ(played.heard[i], 0) << c.file << " after the end";
    }
}

// A second at 48 kHz, then frames at 24 kHz: the first second plays, at its own rate, and the
// stream ends where the rate changes, as flac stops there; from the open its length says so.
// Played on at the first rate, the rest would sound an octave up at double speed.
TEST_F(FlacTest, AStreamEndsWhereItsRateChanges) {
    PlayedThrough played;
    ASSERT_NO_FATAL_FAILURE(playThrough({"ratechange.flac", "ratechange_first.wav", 48000, 1000}, 1500, played));
    SoundStream* stream = played.stream;
    const std::vector<int16_t>& reference = played.reference;
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 1000);
    for (size_t i = reference.size(); i < played.heard.size(); ++i) ASSERT_EQ(played.heard[i], 0) << "after the end";
    // After the end a seek back plays the first part again.
    ASSERT_TRUE(FSOUND_Stream_SetTime(stream, 600));
    ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
    advanceClock(100);
    const std::vector<int16_t> again = takeCapture();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(firstDifference(again, std::vector<int16_t>(reference.begin() + 600 * 48 * 2, reference.end())),
              again.size());
}

// Joined in the middle, a stream starts at a frame numbered 4 (its first sample is 16384 of the
// whole) with no STREAMINFO: its own time starts there, its length is what follows (flac
// decodes 55616 frames, with a short last one) and a seek lands on its own sample.
TEST_F(FlacTest, AStreamJoinedInTheMiddleCountsFromItsFirstFrame) {
    PlayedThrough played;
    ASSERT_NO_FATAL_FAILURE(playThrough({"headerless_cut.flac", "headerless_cut.wav", 55616, 1158}, 1500, played));
    SoundStream* stream = played.stream;
    const std::vector<int16_t>& reference = played.reference;
    for (int target : {700, 20, 1100}) {
        ASSERT_TRUE(FSOUND_Stream_SetTime(stream, target)) << target;
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        takeCapture();
        advanceClock(50);
        const std::vector<int16_t> after = takeCapture();
        ASSERT_FALSE(after.empty()) << target;
        const std::vector<int16_t> from(reference.begin() + target * 48 * 2, reference.end());
        EXPECT_EQ(firstDifference(after, from), std::min(after.size(), from.size())) << target;
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), std::min(target + 50, 1158)) << target;
    }
}

// A stream cut from the middle of another starts at a frame: 0xFFF8 or 0xFFF9, which no MPEG
// header can be (its layer would be the reserved 00), and a header whose CRC-8 holds.
TEST(FlacSniffing, AStreamStartingAtAFrameIsFlacWhenItsHeaderChecks) {
    using platform::sound::MusicKind;
    using platform::sound::sniffMusicKind;
    struct Case {
        const char* file;
        int changedByte;     // -1 for none; else this byte of the file has its low bit flipped
        size_t headerBytes;  // of the FLAC frame header with its CRC-8; 0 for no FLAC
    };
    const Case cases[] = {
        {"headerless.flac", -1, 6},
        {"headerless_odd.flac", -1, 10},  // block size and rate after the codes
        {"headerless.flac", 5, 0},        // its CRC-8
        {"headerless_odd.flac", 9, 0},    // the CRC-8 after the rate
        {"headerless_odd.flac", 8, 0},    // the rate, under the CRC-8
        {"headerless.flac", 1, 0},        // 0xFFF9 with the CRC of 0xFFF8
        {"tone_1s.mp3", -1, 0},           // an MPEG frame first
    };
    for (const Case& c : cases) {
        std::vector<char> bytes = fileBytes(fixtureFolder() + "/" + c.file);
        ASSERT_GE(bytes.size(), platform::sound::MUSIC_KIND_SNIFF_BYTES) << c.file;
        if (c.changedByte >= 0) bytes[size_t(c.changedByte)] ^= 1;
        const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(sniffMusicKind(first, platform::sound::MUSIC_KIND_SNIFF_BYTES),
                  c.headerBytes > 0 ? MusicKind::Flac : MusicKind::Mp3)
            << c.file << " " << c.changedByte;
        // The header and its CRC are enough; less is not.
        if (c.headerBytes > 0) {
            EXPECT_EQ(sniffMusicKind(first, c.headerBytes), MusicKind::Flac) << c.file;
            EXPECT_EQ(sniffMusicKind(first, c.headerBytes - 1), MusicKind::Mp3) << c.file;
        }
    }
}

}  // namespace
