// The track pane's texts as an album plays: tags as today's taggers write them (ID3v2.4 in
// UTF-8), an old ID3v1 tag alone, and no tag at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"
#include "tests/playback/id3_bytes.h"

using namespace music_tree;

namespace {

using namespace id3_bytes;

// Three one-second tracks with the same audio and different tagging. The digits that open the file
// names set the play order the test expects.
struct TaggedAlbum {
    Tree tree;
    TaggedAlbum() {
        const Bytes audio = readBytes(fixtures() / "tone_1s.mp3");
        // The three bytes E5 A4 9C are one character, U+591C, so a reader that took the text for
        // Latin-1 would show three wrong ones.
        Bytes modern = makeTag(4, {{"TIT2", utf8("Return")}, {"TPE1", utf8("Caf\xC3\xA9 Noir")}, {"TALB", utf8("\xE5\xA4\x9C")}});
        modern.insert(modern.end(), audio.begin(), audio.end());
        writeBytes(tree.root / "Tagged/01 modern.mp3", modern);
        Bytes old = audio;
        // An ID3v1 tag is found at the end of a file, so it goes after the audio; its empty album
        // must show as Unknown.
        Bytes version1 = version1Tag("Old title", "Old artist", "", 255);
        old.insert(old.end(), version1.begin(), version1.end());
        writeBytes(tree.root / "Tagged/02 old.mp3", old);
        writeBytes(tree.root / "Tagged/03 No Tags.MP3", audio);
    }
};

TEST(TrackTags, EachTrackOfAnAlbumShowsWhatItsTagsSay) {
    TaggedAlbum album;
    ASSERT_TRUE(device::start(optionsFor(album.tree)));
    browseTo({"Tagged"});
    chooseRow(u"01 modern");
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);

    struct Shown {
        std::u16string title, artist, album;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    // Each step of 1200 ms outlasts a one-second track, so the next is playing when its texts are
    // read. Reading comes before the advance, so running past the third track's end changes
    // nothing collected.
    for (int track = 0; track < 3; ++track) {
        shown.push_back({std::u16string(appState.tags.title.view()), std::u16string(appState.tags.artist.view()),
                         std::u16string(appState.tags.album.view())});
        device::advance(1200);
    }
    // Without tags the title falls back to the file name less its extension.
    EXPECT_EQ(shown, (std::vector<Shown>{{u"Return", u"Caf\u00E9 Noir", u"\u591C"},
                                         {u"Old title", u"Old artist", u"Unknown"},
                                         {u"03 No Tags", u"Unknown", u"Unknown"}}));
    closeOpenStream();
}

}  // namespace
