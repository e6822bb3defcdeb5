// FLAC, Ogg Vorbis, Opus, MP4 (AAC and Apple Lossless), WAV and AIFF streams on the virtual host
// at 48 kHz, the rate of every fixture, so that nothing is resampled: what is heard must be
// what each format's own decoder makes of the file (FFmpeg's, for the containers it reads),
// sample for sample, from the start and after a seek.
#include <cmath>
#include <cstring>

#include "tests/sound/sound_fixtures.h"

using namespace sound_test;
using platform::virtual_host::advanceClock;

namespace {

size_t firstDifference(const std::vector<int16_t>& heard, const std::vector<int16_t>& reference, size_t offset) {
    size_t index = 0;
    while (index < heard.size() && offset + index < reference.size() && heard[index] == reference[offset + index])
        ++index;
    return index;
}

// The RMS of the difference between `part` and `whole` from sample `offset` on.
double rmsDifference(const std::vector<int16_t>& part, const std::vector<int16_t>& whole, size_t offset) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < part.size() && offset + i < whole.size(); ++i, ++count) {
        const double difference = double(part[i]) - double(whole[offset + i]);
        sum += difference * difference;
    }
    return count == 0 ? 1e9 : std::sqrt(sum / double(count));
}

struct Kind {
    const char* file;
    const char* reference;  // the format's own decoder's output
    // Opus's and AAC's decoder state after a seek differs from a straight run's for a while
    // (predictions and spectral band replication start over), so their samples come close to
    // the straight run's, not equal.
    bool sameAfterSeek;
};
const Kind KINDS[] = {
    {"tone.flac", "tone_flac.wav", true},
    // The same samples with no count in the STREAMINFO and no seek table.
    {"nolength.flac", "tone_flac.wav", true},
    // Its frames alone, starting at the first with no "fLaC" and no STREAMINFO.
    {"headerless.flac", "tone_flac.wav", true},
    // And in Ogg.
    {"tone.oga", "tone_flac.wav", true},
    {"tone.ogg", "tone_ogg.wav", true},
    {"tone.opus", "tone_opus.wav", false},
    {"tone.m4a", "tone_m4a.wav", false},
    {"lossless.m4a", "lossless_m4a.wav", true},
    {"tone.wav", "tone_wav.wav", true},
    {"tone.aiff", "tone_aiff.wav", true},
};

class FormatsTest : public CapturedStreamsTest {};

TEST_F(FormatsTest, EachKindPlaysExactlyWhatItsOwnDecoderMakesWithItsExactLength) {
    for (const Kind& kind : KINDS) {
        std::vector<int16_t> reference = wavSamples(fixtureFolder() + "/" + kind.reference);
        ASSERT_EQ(reference.size(), size_t(72000 * 2)) << kind.file;
        SoundStream* stream = open(kind.file);
        ASSERT_NE(stream, nullptr) << kind.file;
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 1500) << kind.file;
        EndCounter counter;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(stream, counter, 2000)) << kind.file;
        EXPECT_EQ(counter.calls.load(), 1) << kind.file;
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 1500) << kind.file;
        std::vector<int16_t> heard = takeCapture();
        ASSERT_GE(heard.size(), reference.size()) << kind.file;
        EXPECT_EQ(firstDifference(heard, reference, 0), reference.size()) << kind.file;
        for (size_t i = reference.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << kind.file << " after the end";
    }
}

TEST_F(FormatsTest, SeekingLandsOnTheSampleInEachKind) {
    for (const Kind& kind : KINDS) {
        std::vector<int16_t> reference = wavSamples(fixtureFolder() + "/" + kind.reference);
        SoundStream* stream = open(kind.file);
        ASSERT_NE(stream, nullptr) << kind.file;
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        for (int target : {1237, 250, 20, 731}) {
            EXPECT_TRUE(FSOUND_Stream_SetTime(stream, target));
            takeCapture();
            advanceClock(100);
            std::vector<int16_t> after = takeCapture();
            ASSERT_FALSE(after.empty());
            const size_t offset = size_t(target) * 48 * 2;
            // One frame early or late is far off on these tones, whatever the codec.
            const double here = rmsDifference(after, reference, offset);
            EXPECT_LT(here * 2, rmsDifference(after, reference, offset - 2)) << kind.file << " at " << target;
            EXPECT_LT(here * 2, rmsDifference(after, reference, offset + 2)) << kind.file << " at " << target;
            if (kind.sameAfterSeek) {
                EXPECT_EQ(firstDifference(after, reference, offset), after.size()) << kind.file << " at " << target
                    << " largest " << largestDifference(after, reference, offset);
            }
            EXPECT_EQ(FSOUND_Stream_GetTime(stream), target + 100) << kind.file;
        }
        FSOUND_Stream_Stop(stream);
    }
}

// Where the decoder stands when a seek comes must not change what is heard: just ahead of it,
// Opus's decoder would take a short cut that first plays a packet of its old place.
TEST_F(FormatsTest, ASeekJustAheadOfTheDecoderIsHeardFromTheNewPlace) {
    for (const Kind& kind : KINDS) {
        std::vector<int16_t> reference = wavSamples(fixtureFolder() + "/" + kind.reference);
        SoundStream* stream = open(kind.file);
        ASSERT_NE(stream, nullptr) << kind.file;
        // Not yet playing, the decoder fills the buffer from the start and stops at 1024 ms.
        for (int wait = 0; wait < 1000 && !platform::sound::isStreamBufferFull(stream); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(platform::sound::isStreamBufferFull(stream)) << kind.file;
        EXPECT_TRUE(FSOUND_Stream_SetTime(stream, 1055));
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream), 0);
        advanceClock(100);
        std::vector<int16_t> after = takeCapture();
        ASSERT_FALSE(after.empty());
        const size_t offset = size_t(1055) * 48 * 2;
        const double here = rmsDifference(after, reference, offset);
        EXPECT_LT(here * 2, rmsDifference(after, reference, offset - 2)) << kind.file;
        EXPECT_LT(here * 2, rmsDifference(after, reference, offset + 2)) << kind.file;
        if (kind.sameAfterSeek) {
            EXPECT_EQ(firstDifference(after, reference, offset), after.size()) << kind.file;
        }
        FSOUND_Stream_Stop(stream);
    }
}

struct Album {
    const char* first;
    const char* second;
    const char* firstReference;
    const char* secondReference;
    size_t firstFrames;  // as the container records it
};
// FFmpeg's AAC encoder records 32 samples fewer than it was given; its container's length is
// the rule, and the reference decoder's output is cut there too.
const Album ALBUMS[] = {
    {"gapless_a.flac", "gapless_b.flac", "gapless_flac_a.wav", "gapless_flac_b.wav", 50000},
    {"gapless_a.opus", "gapless_b.opus", "gapless_opus_a.wav", "gapless_opus_b.wav", 50000},
    {"gapless_a.oga", "gapless_b.oga", "gapless_oga_a.wav", "gapless_oga_b.wav", 50000},
    {"gapless_alac_a.m4a", "gapless_alac_b.m4a", "gapless_alac_a.wav", "gapless_alac_b.wav", 50000},
    {"gapless_a.m4a", "gapless_b.m4a", "gapless_aac_a.wav", "gapless_aac_b.wav", 49968},
};

// The halves of one sine, each encoded alone, played one after the other: the join is the
// decoders' own halves back to back, with no gap and no overlap.
TEST_F(FormatsTest, AlbumsOfEachKindJoinWithoutAGap) {
    for (const Album& album : ALBUMS) {
        const char* kind = album.first;
        std::vector<int16_t> reference = wavSamples(fixtureFolder() + "/" + album.firstReference);
        std::vector<int16_t> second = wavSamples(fixtureFolder() + "/" + album.secondReference);
        ASSERT_EQ(reference.size(), album.firstFrames * 2) << kind;
        reference.insert(reference.end(), second.begin(), second.end());
        SoundStream* first = open(album.first);
        SoundStream* next = open(album.second);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(next, nullptr);
        struct Join {
            SoundStream* next;
            std::atomic<int> ends{0};
        } join{next};
        // Started from the end callback, as the player does, so the second is in the very fill
        // that ends the first.
        FSOUND_Stream_SetEndCallback(
            first,
            [](SoundStream*, void* data) {
                auto* join = static_cast<Join*>(data);
                FSOUND_Stream_Play(SOUND_FREE_CHANNEL, join->next);
                join->ends.fetch_add(1);
                return 1;
            },
            &join);
        ASSERT_GE(FSOUND_Stream_Play(SOUND_FREE_CHANNEL, first), 0);
        playFor(2500);
        EXPECT_EQ(join.ends.load(), 1) << kind;
        std::vector<int16_t> heard = takeCapture();
        ASSERT_GE(heard.size(), reference.size()) << kind;
        EXPECT_EQ(firstDifference(heard, reference, 0), reference.size()) << kind;
    }
}

// The channel count in a WAV file's fmt chunk; 0 without one.
int wavChannels(const std::string& path) {
    std::vector<char> bytes = fileBytes(path);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 12 <= bytes.size()) return uint8_t(bytes[at + 10]);
        at += 8 + size + (size & 1);
    }
    return 0;
}

// WAV and AIFF of other depths and layouts: what is heard is FFmpeg's own 16-bit decode of the
// front pair, sample for sample (a mono file in both ears), whatever the depth: rounding as
// FFmpeg rounds, the channels as FFmpeg orders them.
TEST_F(FormatsTest, PcmOfEachDepthAndLayoutPlaysItsFrontPairAsFfmpegDecodesIt) {
    const std::pair<const char*, const char*> files[] = {
        {"pcm24.wav", "pcm24_ref.wav"}, {"pcm8.wav", "pcm8_ref.wav"},       {"float.wav", "float_ref.wav"},
        {"mono.aiff", "mono_ref.wav"},  {"surround.wav", "surround_ref.wav"},
    };
    for (auto [file, referenceFile] : files) {
        takeCapture();
        const std::vector<int16_t> all = wavSamples(fixtureFolder() + "/" + referenceFile);
        const int channels = wavChannels(fixtureFolder() + "/" + referenceFile);
        ASSERT_GT(channels, 0) << file;
        std::vector<int16_t> reference;
        for (size_t frame = 0; frame + 1 <= all.size() / size_t(channels); ++frame) {
            reference.push_back(all[frame * size_t(channels)]);
            reference.push_back(all[frame * size_t(channels) + (channels > 1 ? 1 : 0)]);
        }
        ASSERT_EQ(reference.size(), size_t(24000 * 2)) << file;
        SoundStream* stream = open(file);
        ASSERT_NE(stream, nullptr) << file;
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 500) << file;
        EndCounter counter;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(stream, counter, 700)) << file;
        EXPECT_EQ(counter.calls.load(), 1) << file;
        const std::vector<int16_t> heard = takeCapture();
        ASSERT_GE(heard.size(), reference.size()) << file;
        EXPECT_EQ(firstDifference(heard, reference, 0), reference.size()) << file;
    }
}

TEST_F(FormatsTest, BrokenFilesOfTheNewKindsAreRefusedOrEndWhereTheirDataEnds) {
    for (const char* name : {"text.flac", "junk.ogg", "text.m4a", "junk.m4a"}) {
        EXPECT_EQ(open(name), nullptr) << name;
        EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_FILE_FORMAT) << name;
    }
    // Damage in the middle never hangs the stream: it ends once, where its decoder can't go on
    // (oggdec and opusdec stop at the same place; libFLAC and FFmpeg's AAC decoder find their
    // way past the damage).
    for (const char* name : {"damaged.flac", "damaged.ogg", "damaged.opus", "damaged.m4a"}) {
        SoundStream* damaged = open(name);
        ASSERT_NE(damaged, nullptr) << name;
        EndCounter ended;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(damaged, ended, 2000)) << name;
        EXPECT_EQ(ended.calls.load(), 1) << name;
        EXPECT_EQ(FSOUND_Stream_GetTime(damaged), FSOUND_Stream_GetLengthMs(damaged)) << name;
        EXPECT_FALSE(FSOUND_File_HasFatalErrorOccurred()) << name;
    }
    // The header promises 1.5 s; the stream ends where the data does and its length follows.
    for (const char* name : {"truncated.flac", "truncated.wav"}) {
        takeCapture();
        SoundStream* stream = open(name);
        ASSERT_NE(stream, nullptr) << name;
        EndCounter counter;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(stream, counter, 2000)) << name;
        EXPECT_EQ(counter.calls.load(), 1) << name;
        const int heard = FSOUND_Stream_GetTime(stream);
        EXPECT_GT(heard, 500) << name;
        EXPECT_LT(heard, 1000) << name;
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), heard) << name;
    }
}

TEST_F(FormatsTest, AReadFailureStallsTheStreamAndRaisesTheFatalFlag) {
    // Past the headers, in the middle of the audio.
    for (auto [name, from] : {std::pair{"tone.flac", 20000}, std::pair{"long_lossless.m4a", 60000}}) {
        platform::injectReadFault(name, from);
        SoundStream* stream = open(name);
        ASSERT_NE(stream, nullptr) << name;
        EndCounter counter;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(stream, counter, 2000)) << name;
        EXPECT_TRUE(FSOUND_File_HasFatalErrorOccurred()) << name;
        EXPECT_EQ(counter.calls.load(), 0) << name;
        EXPECT_LT(FSOUND_Stream_GetTime(stream), FSOUND_Stream_GetLengthMs(stream)) << name;
        FSOUND_Stream_Stop(stream);
        FSOUND_Stream_Close(stream);
        opened.pop_back();
    }
    // A read that fails before the file's index is read: the file is refused as unreadable.
    platform::injectReadFault("tone.m4a", 20000);
    EXPECT_EQ(open("tone.m4a"), nullptr);
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_FILE_BAD);
}

}  // namespace

namespace {

// MP3 files whose first frame is no plain audio frame, which libmpg123 plays all the same: they
// play to their end as long as libmpg123 makes them, at their pitch.
TEST_F(FormatsTest, Mp3FilesWithAVbriHeaderOrLeadingGarbagePlay) {
    for (const char* name : {"vbri.mp3", "leading_garbage.mp3"}) {
        takeCapture();
        const std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
        const size_t referenceFrames = wavSamples(fixtureFolder() + "/" + stem + "_mp3.wav").size() / 2;
        ASSERT_GT(referenceFrames, size_t(44100)) << name;
        SoundStream* stream = open(name);
        ASSERT_NE(stream, nullptr) << name;
        waitUntilMeasured(stream);
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), int(referenceFrames * 1000 / 44100)) << name;
        EndCounter counter;
        ASSERT_NO_FATAL_FAILURE(playCountingEnds(stream, counter, 2500)) << name;
        EXPECT_EQ(counter.calls.load(), 1) << name;
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), FSOUND_Stream_GetLengthMs(stream)) << name;
        std::vector<int16_t> heard = takeCapture();
        EXPECT_NEAR(toneFrequency(leftChannel(heard, 24000, 72000), 48000), 1000.0, 5.0) << name;
    }
}

}  // namespace
