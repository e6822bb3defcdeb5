// The track pane's texts as an album plays: tags as today's taggers write them (ID3v2.4 in
// UTF-8), an old ID3v1 tag alone, and no tag at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

using Bytes = std::vector<uint8_t>;

// Spreads the low 28 bits over four bytes, seven to a byte, highest first, leaving each top bit
// clear: 300 becomes 0, 0, 2, 44, as 2 * 128 + 44.
Bytes syncsafe(size_t size) {
    return {uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F), uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
}

// An ID3v2.4 tag of UTF-8 text frames.
Bytes version4Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
    // The frames are gathered first because the tag's header, written ahead of them, holds their
    // total size.
    Bytes body;
    for (const auto& [name, text] : frames) {
        body.insert(body.end(), name.begin(), name.end());
        // The extra one counts the encoding byte before the text: "Return" has six bytes and gets
        // size 7.
        Bytes size = syncsafe(text.size() + 1);
        body.insert(body.end(), size.begin(), size.end());
        // Two zero flag bytes, then encoding 3, which marks the text as UTF-8.
        body.insert(body.end(), {0, 0, 3});
        body.insert(body.end(), text.begin(), text.end());
    }
    Bytes tag{'I', 'D', '3', 4, 0, 0};
    // Covers the frames alone; the ten header bytes aren't counted.
    Bytes size = syncsafe(body.size());
    tag.insert(tag.end(), size.begin(), size.end());
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// Builds the fixed 128-byte block: 3 marker bytes and two fields of 30 make 63, zeros fill it to
// 127, and the genre byte ends it. Title and artist must each fit in 30 bytes, since the copy
// doesn't check.
Bytes version1Tag(const std::string& title, const std::string& artist) {
    Bytes tag{'T', 'A', 'G'};
    for (const std::string* field : {&title, &artist}) {
        Bytes bytes(30, ' ');
        std::copy(field->begin(), field->end(), bytes.begin());
        tag.insert(tag.end(), bytes.begin(), bytes.end());
    }
    tag.resize(127, 0);
    tag.push_back(255);
    return tag;
}

// Writes the same audio three times, so the tracks differ only in tags and file name. It must be
// built before the device starts on its tree.
struct TaggedAlbum {
    Tree tree;
    TaggedAlbum() {
        const Bytes audio = readBytes(fixtures() / "tone_1s.mp3");
        Bytes modern = version4Tag({{"TIT2", "Return"}, {"TPE1", "Caf\xC3\xA9 Noir"}, {"TALB", "\xE5\xA4\x9C"}});
        modern.insert(modern.end(), audio.begin(), audio.end());
        writeBytes(tree.root / "Tagged/01 modern.mp3", modern);
        Bytes old = audio;
        Bytes version1 = version1Tag("Old title", "Old artist");
        // An ID3v1 tag is looked for in a file's last 128 bytes, so it goes behind the audio,
        // where the ID3v2 tag above goes before it.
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
    for (int track = 0; track < 3; ++track) {
        // Reads the texts before the clock moves on; 1200 ms then outlasts the one-second tone, so
        // the next pass sees the following track.
        shown.push_back({std::u16string(appState.tags.title.view()), std::u16string(appState.tags.artist.view()),
                         std::u16string(appState.tags.album.view())});
        device::advance(1200);
    }
    EXPECT_EQ(shown, (std::vector<Shown>{{u"Return", u"Caf\u00E9 Noir", u"\u591C"},
                                         {u"Old title", u"Old artist", u"Unknown"},
                                         {u"03 No Tags", u"Unknown", u"Unknown"}}));
    closeOpenStream();
}

}  // namespace
