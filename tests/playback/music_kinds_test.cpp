// A folder of every music kind on the virtual device: FLAC, MP3, Ogg Vorbis (.ogg and .oga),
// Opus, MP4 (.m4a, .m4b), WAV and AIFF (.aif, .aiff) files are listed, numbered, played in
// order with their tags and heard as their tones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/virtual/virtual_host.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

struct KindsTree {
    fs::path root;
    KindsTree() {
        std::string pattern = (fs::temp_directory_path() / "ravu-kinds.XXXXXX").string();
        root = mkdtemp(pattern.data());
        copyFixture("tone.flac", root / "Kinds/a lossless.flac");
        copyTitled("tone_1s.mp3", root / "Kinds/b mpeg.mp3", "Mpeg");
        copyFixture("tone.ogg", root / "Kinds/c vorbis.OGG");
        copyFixture("tone.opus", root / "Kinds/d opus.opus");
        copyFixture("tone.ogg", root / "Kinds/e vorbis.oga");
        copyFixture("tone.m4a", root / "Kinds/f aac.m4a");
        copyFixture("lossless.m4a", root / "Kinds/g book.M4B");
        copyFixture("tone.wav", root / "Kinds/h wave.Wav");
        copyFixture("tone.aiff", root / "Kinds/i interchange.aif");
        copyFixture("tone_44k.aiff", root / "Kinds/j resampled.AIFF");
        copyFixture("vbri.mp3", root / "Kinds/k vbri.mp3");
        copyFixture("leading_garbage.mp3", root / "Kinds/l garbage.mp3");
        writeBytes(root / "Kinds/notes.txt", {'h', 'i', '\n'});
        writeBytes(root / "Kinds/cover.flac.jpg", {0xFF, 0xD8});
    }
    ~KindsTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Rising zero crossings per second of the left channel.
double frequencyOf(const std::vector<int16_t>& stereo) {
    // Samples are interleaved, left first, so steps of 2 stay on the left channel.
    int crossings = 0;
    for (size_t i = 2; i < stereo.size(); i += 2)
        if (stereo[i - 2] < 0 && stereo[i] >= 0) ++crossings;
    // Half the samples are frames, at 48000 a second. In 500 ms, 24000 frames with 275 crossings
    // give 275 * 48000 / 24000 = 550 Hz. An empty capture gives 0 instead of dividing by zero.
    return stereo.empty() ? 0.0 : crossings * 48000.0 / double(stereo.size() / 2);
}

TEST(MusicKinds, AMixedFolderListsAndPlaysEachKindInOrder) {
    KindsTree tree;
    device::Options options;
    options.storageFolder = tree.root.string();
    ASSERT_TRUE(device::start(options));
    browseTo({"Kinds"});
    EXPECT_EQ(device::listRows(),
              (std::vector<std::u16string>{u"a lossless", u"b mpeg", u"c vorbis", u"d opus", u"e vorbis", u"f aac",
                                           u"g book", u"h wave", u"i interchange", u"j resampled", u"k vbri",
                                           u"l garbage"}));

    platform::virtual_host::setAudioCapture(true);
    chooseRow(u"a lossless");
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    struct Track {
        std::u16string title;
        std::u16string artist;
        std::u16string album;
        int lengthSec;
        double frequency;
    };
    // The MP4 book has only an album artist, which stands in; the AIFF at 44.1 kHz is resampled
    // to the device's 48 kHz and keeps its pitch; so do the MP3 files whose first frame is a VBRI
    // header or that start with bytes of no format.
    const Track expected[] = {
        {u"Lossless", u"Ravu Tests", u"Kinds", 1, 550},    {u"Mpeg", u"Unknown", u"Unknown", 1, 1000},
        {u"Vorbis", u"Ravu Tests", u"Kinds", 1, 770},      {u"Opus", u"Ravu Tests", u"Kinds", 1, 990},
        {u"Vorbis", u"Ravu Tests", u"Kinds", 1, 770},      {u"Advanced", u"Ravu Tests", u"Kinds", 1, 660},
        {u"Apple", u"Ravu Album", u"Kinds", 1, 440},       {u"Wave", u"Ravu Tests", u"Kinds", 1, 880},
        {u"Interchange", u"Ravu Tests", u"Kinds", 1, 1100}, {u"j resampled", u"Unknown", u"Unknown", 2, 1320},
        {u"k vbri", u"Unknown", u"Unknown", 2, 1000},      {u"l garbage", u"Unknown", u"Unknown", 2, 1000},
    };
    const int count = int(std::size(expected));
    EXPECT_EQ(appState.playlist.count, count);
    for (int track = 0; track < count; ++track) {
        SCOPED_TRACE(track);
        EXPECT_EQ(appState.playlist.position, track);
        EXPECT_EQ(std::u16string(appState.tags.title.view()), expected[track].title);
        EXPECT_EQ(std::u16string(appState.tags.artist.view()), expected[track].artist);
        EXPECT_EQ(std::u16string(appState.tags.album.view()), expected[track].album);
        EXPECT_EQ(appState.streamState.lengthSec, expected[track].lengthSec);
        platform::virtual_host::clearCapturedAudio();
        device::advance(500);
        EXPECT_NEAR(frequencyOf(platform::virtual_host::capturedAudio()), expected[track].frequency, 10.0);
        // On to the next track: what is left of this one, and a little.
        const int leftMs = FSOUND_Stream_GetLengthMs(appState.streamState.stream) - FSOUND_Stream_GetTime(appState.streamState.stream);
        if (track < count - 1) device::advance(uint32_t(leftMs + 50));
    }
    closeOpenStream();
}

}  // namespace
