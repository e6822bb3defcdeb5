// Tag reading over byte fixtures, and through real files for the two prefix reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "playback/id3.h"
#include "tests/playback/id3_bytes.h"

namespace {

using namespace id3_bytes;

// Builds tags byte by byte and checks the title, artist, album and genre read from them. Most
// tests hand the bytes straight to scanTrackTags, which tells whether there was a tag and fills
// the fields; the TagFile tests write them to a temporary storage root and go through
// readTrackTags, which also falls back to the file name for a title. The shared table pairs each
// tag with the texts expected, and separate tests cover version 4 sizes, broken UTF-8 and reuse of
// one result object. This helper copies a field into a string so that failures print and compare
// by content.
std::u16string text(const platform::Text256& field) { return std::u16string(field.view()); }

// A field that no tag fills reads "Unknown", so a case lists only the fields up to the last one it
// expects: {u"Unknown", u"Abba"} is an artist alone.
struct Expected {
    std::u16string title = u"Unknown";
    std::u16string artist = u"Unknown";
    std::u16string album = u"Unknown";
    std::u16string genre = u"Unknown";
};

struct Case {
    const char* name;
    Bytes bytes;
    // Whether a tag was recognised, not whether it gave a text: a tag with only an empty title is
    // found and leaves all four fields "Unknown".
    bool found;
    Expected expected;
};

// An MP3 file in memory: a tag before, audio, and a tag after.
Bytes withVersion1(Bytes before, const Bytes& version1) {
    // 500 bytes of FF stand for the audio. The version 1 tag has to come last, since it is looked
    // for in the final 128 bytes.
    before.insert(before.end(), 500, 0xFF);
    before.insert(before.end(), version1.begin(), version1.end());
    return before;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    // The encoding byte and four letters make 5.
    all.push_back({"title of size 5", makeTag(3, {{"TIT2", latin("Song")}}), true, {u"Song"}});
    // The closing zero counts in the frame's size but must not become part of the text.
    all.push_back({"title of size 6 ending in a zero", makeTag(3, {{"TIT2", Bytes{0, 'S', 'o', 'n', 'g', 0}}}), true, {u"Song"}});
    all.push_back({"artist in UTF-16, little-endian mark",
                   makeTag(3, {{"TPE1", utf16Frame(0xFF, 0xFE, u"Abba", ByteOrder::LittleEndian)}}), true, {u"Unknown", u"Abba"}});
    all.push_back({"artist in UTF-16, big-endian mark",
                   makeTag(3, {{"TPE1", utf16Frame(0xFE, 0xFF, u"Abba", ByteOrder::BigEndian)}}), true, {u"Unknown", u"Abba"}});
    all.push_back({"version 1 header", makeTag(1, {{"TIT2", latin("Song")}}), false, {}});
    // Five bytes, half of the ten a header takes, although the marker and the version are right.
    all.push_back({"shorter than a header", Bytes{'I', 'D', '3', 3, 0}, false, {}});
    all.push_back({"no tag", Bytes(64, 0xFF), false, {}});
    // The header claims 5000 bytes and 16 follow; the scan has to stop at the real end and still
    // take the frame that is there.
    all.push_back({"tag larger than the bytes", makeTag(3, {{"TALB", latin("Album")}}, 5000), true, {u"Unknown", u"Unknown", u"Album"}});
    // An empty frame (an encoder's empty field, often the first) is stepped over; only zero
    // bytes are padding.
    all.push_back({"an empty frame is stepped over",
                   makeTag(3, {{"TIT2", latin("Song")}, {"TPE1", Bytes{}, 0}, {"TALB", latin("Found")}}), true,
                   {u"Song", u"Unknown", u"Found"}});
    // The size is zero but the name is not, which tells the frame from padding. The scan must step
    // over its 10-byte header and go on.
    all.push_back({"an empty frame first, in each version",
                   makeTag(4, {{"TSSE", Bytes{}}, {"TIT2", utf8("After")}, {"TPE1", Bytes{}}, {"TALB", latin("Album")}}), true,
                   {u"After", u"Unknown", u"Album"}});
    // Version 2 frames have three-letter names and three-byte sizes, so an empty one is 6 bytes
    // long instead of 10.
    all.push_back({"an empty version 2 frame first", makeTag(2, {{"TEN", Bytes{}}, {"TT2", latin("Two")}}), true, {u"Two"}});
    // A later frame normally replaces an earlier one, as a case below shows; an empty one must
    // not.
    all.push_back({"an empty frame keeps the text before it",
                   makeTag(3, {{"TIT2", latin("Kept")}, {"TIT2", Bytes{}}}), true, {u"Kept"}});
    // The extra frame is appended behind 10 bytes of padding, then the header is written anew with
    // the size 15 + 10 + 15 = 40. The frame thus lies inside the tag, and only the padding keeps
    // it from being read.
    all.push_back({"a frame after padding is not read",
                   [] { Bytes tag = makeTag(3, {{"TIT2", latin("Song")}}, -1, 10); appendFrame(tag, 3, "TPE1", latin("Lost"), 5, 0);
                        Bytes header = tagHeader(3, tag.size() - 10); std::copy(header.begin(), header.end(), tag.begin()); return tag; }(),
                   true, {u"Song"}});
    all.push_back({"a later frame overwrites", makeTag(3, {{"TIT2", latin("First")}, {"TIT2", latin("Second")}}), true, {u"Second"}});
    all.push_back({"version 2 frames",
                   makeTag(2, {{"TT2", latin("Two")}, {"TP1", latin("Artist")}, {"TAL", latin("Album")}, {"TCO", latin("Jazz")}}),
                   true, {u"Two", u"Artist", u"Album", u"Jazz"}});
    // 300 is written 00 00 02 2C in 7-bit bytes. Taken as a plain number that would be 556, past
    // the end of this tag, and the title would be missed.
    all.push_back({"version 4 with a large picture before the title",
                   makeTag(4, {{"APIC", Bytes(300, 0x41)}, {"TIT2", latin("After picture")}}), true, {u"After picture"}});
    all.push_back({"padding ends the scan", makeTag(3, {{"TIT2", latin("Song")}}, -1, 20), true, {u"Song"}});
    all.push_back({"text of 300 characters cut to 255",
                   makeTag(3, {{"TIT2", latin(std::string(300, 'x'))}}), true, {std::u16string(255, u'x')}});
    // The frame declares 4000 bytes and holds 4. It is dropped whole, not cut to what is there,
    // and the title before it stays.
    all.push_back({"frame running past the end is not read",
                   makeTag(3, {{"TIT2", latin("Song")}, {"TPE1", latin("Cut"), 4000}}), true, {u"Song"}});
    // After the encoding byte and the mark come five bytes: two whole units and a lone 'c', which
    // must be neither read as a unit nor completed from beyond the frame.
    all.push_back({"odd UTF-16 size drops the half unit",
                   makeTag(3, {{"TPE1", [] { Bytes data = utf16Frame(0xFF, 0xFE, u"Ab", ByteOrder::LittleEndian); data.push_back('c'); return data; }()}}),
                   true, {u"Unknown", u"Ab"}});
    // An empty text gives no title: the other tag or the file name may give one.
    all.push_back({"UTF-16 of size 3 is empty", makeTag(3, {{"TIT2", Bytes{1, 0xFF, 0xFE}}}), true, {}});
    // Half a mark: one byte is too few for a unit.
    all.push_back({"UTF-16 of size 2 is empty", makeTag(3, {{"TIT2", Bytes{1, 0xFF}}}), true, {}});
    // Without a mark the first unit is text, little-endian as such writers wrote it.
    all.push_back({"UTF-16 without a mark", makeTag(3, {{"TIT2", utf16WithoutMark(u"Abba", ByteOrder::LittleEndian)}}), true,
                   {u"Abba"}});
    // U+591C is stored as 1C 59. Neither byte is zero, so the byte order can't be told by looking
    // for zero high bytes.
    all.push_back({"UTF-16 without a mark, not Latin",
                   makeTag(4, {{"TPE1", utf16WithoutMark(u"\u591C\u660E", ByteOrder::LittleEndian)}}), true, {u"Unknown", u"\u591C\u660E"}});
    // Three bytes, as many as the frame above that holds only a mark: the size alone doesn't tell
    // whether there is text, the two bytes after the encoding do.
    all.push_back({"UTF-16 without a mark, one unit", makeTag(3, {{"TALB", utf16WithoutMark(u"Z", ByteOrder::LittleEndian)}}), true,
                   {u"Unknown", u"Unknown", u"Z"}});
    // Encodings end at 3. The tag still counts as found.
    all.push_back({"unknown encoding leaves the field", makeTag(3, {{"TIT2", Bytes{4, 'S', 'o'}}}), true, {}});
    // In Latin-1 the bytes 80, 93, 94 and 85 would be control characters; code page 1252 makes
    // them the euro sign, the quotation marks and the ellipsis.
    all.push_back({"code page 1252 extras",
                   makeTag(3, {{"TIT2", Bytes{0, 0x80, 0x93, 'q', 0x94, 0x85}}}), true, {u"\u20AC\u201Cq\u201D\u2026"}});
    // Encodings 2 and 3 of version 4.
    all.push_back({"UTF-8 title", makeTag(4, {{"TIT2", utf8("Return")}}), true, {u"Return"}});
    all.push_back({"UTF-8 title, artist and album in Japanese",
                   makeTag(4, {{"TIT2", utf8("\xE5\xA4\x9C\xE6\x98\x8E\xE3\x81\x91")}, {"TPE1", utf8("\xE6\xA1\x9C")},
                               {"TALB", utf8("Caf\xC3\xA9\0junk")}}),
                   true, {u"\u591C\u660E\u3051", u"\u685C", u"Caf\u00E9"}});
    // Stored as 68 5C 00 78: encoding 2 fixes the byte order, so the first unit is already text.
    all.push_back({"UTF-16 big-endian without a mark", makeTag(4, {{"TPE1", utf16BigEndian(u"\u685Cx")}}), true,
                   {u"Unknown", u"\u685Cx"}});
    // The two zero bytes after "Ab" end the text; the 'x' behind them must not show.
    all.push_back({"UTF-16 big-endian ends at its terminator",
                   makeTag(4, {{"TALB", [] { Bytes data = utf16BigEndian(u"Ab"); data.insert(data.end(), {0, 0, 0, 'x'}); return data; }()}}),
                   true, {u"Unknown", u"Unknown", u"Ab"}});
    // The data is the encoding byte alone.
    all.push_back({"an empty title gives none", makeTag(4, {{"TIT2", utf8("")}, {"TPE1", utf8("A")}}), true,
                   {u"Unknown", u"A"}});

    // Extended headers: version 3 counts the size field out, version 4 in.
    all.push_back({"version 3 extended header",
                   makeTag(3, {{"TIT2", latin("After")}}, -1, 0, 0x40, Bytes{0, 0, 0, 6, 0, 0, 0, 0, 0, 0}), true, {u"After"}});
    // The same 6 includes the size field here, so the frame starts after 6 bytes. Using the
    // version 3 rule would land four bytes into the frame, behind its name.
    all.push_back({"version 4 extended header",
                   makeTag(4, {{"TIT2", latin("After")}}, -1, 0, 0x40, Bytes{0, 0, 0, 6, 1, 0}), true, {u"After"}});
    // The body opens with the letters TIT2 where the flag promises a size. They have to be
    // recognised as a frame's name, or they would be read as an enormous header to skip.
    all.push_back({"extended header flag without the header", makeTag(4, {{"TIT2", latin("Here")}}, -1, 0, 0x40), true,
                   {u"Here"}});
    // 7F 7F in 7-bit bytes is 127 * 128 + 127 = 16383, far past the end. No frame can be located,
    // but the tag itself was found.
    all.push_back({"extended header larger than the tag",
                   makeTag(4, {{"TIT2", latin("Lost")}}, -1, 0, 0x40, Bytes{0, 0, 0x7F, 0x7F, 1, 0}), true, {}});

    // Unsynchronisation: version 3 over the whole tag (frame sizes count the real data),
    // version 4 per frame, by the tag's flag or the frame's own.
    all.push_back({"version 3 unsynchronised tag",
                   unsynchronisedTag(makeTag(3, {{"TIT2", Bytes{0, 0xFF, 0xE0}}, {"TPE1", latin("Next")}})), true,
                   {u"\u00FF\u00E0", u"Next"}});
    all.push_back({"version 2 unsynchronised tag",
                   unsynchronisedTag(makeTag(2, {{"TT2", Bytes{0, 0xFF, 0xFB}}, {"TP1", latin("Next")}})), true,
                   {u"\u00FF\u00FB", u"Next"}});
    // Here the frame's size counts the stored bytes, 4 with the added zero, so the walk uses it as
    // it stands and the zero is removed from the frame's data alone.
    all.push_back({"version 4 frame unsynchronised by its flag",
                   makeTag(4, {{"TIT2", unsynchronised(Bytes{0, 0xFF, 0xE0}), -1, 0x02}, {"TPE1", latin("Next")}}), true,
                   {u"\u00FF\u00E0", u"Next"}});
    all.push_back({"version 4 frames unsynchronised by the tag's flag",
                   makeTag(4, {{"TIT2", unsynchronised(Bytes{0, 0xFF, 0xE0})}, {"TPE1", latin("Next")}}, -1, 0, 0x80), true,
                   {u"\u00FF\u00E0", u"Next"}});
    // Flags 01 and 02 together: the first four bytes give the length after the zeros are removed,
    // 3, and the stored text of four bytes follows them.
    all.push_back({"data length indicator before unsynchronised data",
                   makeTag(4, {{"TIT2", [] { Bytes data{0, 0, 0, 3}; Bytes text = unsynchronised(Bytes{0, 0xFF, 0xE0}); data.insert(data.end(), text.begin(), text.end()); return data; }(), -1, 0x03}}),
                   true, {u"\u00FF\u00E0"}});
    // The four length bytes must be skipped; otherwise their first zero would pass for the
    // encoding and the title would come out empty.
    all.push_back({"data length indicator alone", makeTag(4, {{"TIT2", Bytes{0, 0, 0, 5, 0, 'T', 'i', 'm', 'e'}, -1, 0x01}}),
                   true, {u"Time"}});
    // The leading 7 is the group and not an encoding. The second frame's flags also promise four
    // length bytes after the group, but only two bytes remain, so it gives no artist.
    all.push_back({"group byte before the data",
                   makeTag(4, {{"TIT2", Bytes{7, 0, 'G', 'r', 'p'}, -1, 0x40}, {"TPE1", Bytes{7, 0, 'B'}, -1, 0x41}}), true,
                   {u"Grp", u"Unknown"}});
    // Version 3 marks a group with 20, where version 4 uses 40.
    all.push_back({"version 3 group byte", makeTag(3, {{"TIT2", Bytes{7, 0, 'G'}, -1, 0x20}}), true, {u"G"}});

    // Compressed and encrypted frames are passed over; the frames after them still count.
    all.push_back({"compressed and encrypted frames of version 4",
                   makeTag(4, {{"TIT2", Bytes{0, 0, 0, 9, 0x78, 0x9C, 1, 2}, -1, 0x09}, {"TPE1", Bytes{1, 0, 'x'}, -1, 0x04},
                               {"TALB", latin("Plain")}}),
                   true, {u"Unknown", u"Unknown", u"Plain"}});
    // The flag bits depend on the version: 40 means encrypted here but a group byte in version 4,
    // so reading them by the wrong table would turn unreadable data into text.
    all.push_back({"compressed and encrypted frames of version 3",
                   makeTag(3, {{"TIT2", Bytes{0, 0, 0, 9, 0x78, 0x9C}, -1, 0x80}, {"TPE1", Bytes{1, 0, 'x'}, -1, 0x40},
                               {"TALB", latin("Plain")}}),
                   true, {u"Unknown", u"Unknown", u"Plain"}});

    // ID3v1 in the last 128 bytes fills what the ID3v2 tag left.
    all.push_back({"version 1 alone", withVersion1({}, version1Tag("Title   ", "Artist", "Album", 17)), true,
                   {u"Title", u"Artist", u"Album", u"Rock"}});
    // Genre 255 has no name, so it stays "Unknown"; the track number at the end of the comment
    // must not disturb the other fields.
    all.push_back({"version 1.1 with a track number", withVersion1({}, version1Tag("Eleven", "A", "B", 255, 11)), true,
                   {u"Eleven", u"A", u"B"}});
    // The choice is made field by field: the cut title and genre 0 don't replace what version 2
    // gave, the missing artist is filled in, and the empty album fills nothing.
    all.push_back({"version 1 fills only what version 2 left",
                   withVersion1(makeTag(4, {{"TIT2", utf8("Long title from version 2")}, {"TCON", latin("Jazz")}}),
                                version1Tag("Long title fro", "V1 artist", "", 0)),
                   true, {u"Long title from version 2", u"V1 artist", u"Unknown", u"Jazz"}});
    // The artist takes all 30 bytes, so the reader must stop at the field's width or it would run
    // on into the album. An album of one space is empty once trimmed.
    all.push_back({"version 1 in code page 1252, 30 bytes without a zero",
                   withVersion1({}, version1Tag("\x93Quoted\x94 \x80", std::string(30, 'z'), " ", 191)), true,
                   {u"\u201CQuoted\u201D \u20AC", std::u16string(30, u'z'), u"Unknown", u"Psybient"}});
    // The right length and layout at the right place don't make a tag without the TAG marker.
    all.push_back({"no version 1 marker", withVersion1({}, [] { Bytes tag = version1Tag("T", "A", "B", 1); tag[0] = 'X'; return tag; }()),
                   false, {}});
    return all;
}

TEST(TagScan, ReadsWhatTheTagHolds) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TrackTags tags;
        EXPECT_EQ(scanTrackTags(c.bytes.data(), c.bytes.size(), tags), c.found);
        EXPECT_EQ(text(tags.title), c.expected.title);
        EXPECT_EQ(text(tags.artist), c.expected.artist);
        EXPECT_EQ(text(tags.album), c.expected.album);
        EXPECT_EQ(text(tags.genre), c.expected.genre);
    }
}

// Version 4 sizes are syncsafe; a tag whose sizes are plain numbers, as some taggers wrote them
// for years, is read as well: where the syncsafe reading lands nowhere and the plain one lands
// on a frame, the plain one counts.
TEST(TagScan, Version4SizesSyncsafeOrPlain) {
    const Bytes large(200, 0x42);  // 200: syncsafe 00 00 01 48, plain 00 00 00 C8
    // Sizes below 128 look the same in both forms, so each tag has a larger frame to tell them
    // apart. In the padding case the album's 301 bytes are written 01 2D; read as 7-bit bytes that
    // is 173, which lands among the a's, while the plain reading lands on the padding.
    const struct {
        const char* name;
        Bytes bytes;
        Expected expected;
    } cases[] = {
        {"syncsafe sizes", makeTag(4, {{"TXXX", large}, {"TIT2", latin("Found")}, {"TPE1", latin("Artist")}}),
         {u"Found", u"Artist"}},
        {"plain sizes", makeTag(4, {{"TXXX", large}, {"TIT2", latin("Found")}, {"TPE1", latin("Artist")}}, -1, 0, 0, {}, FrameSizes::Plain),
         {u"Found", u"Artist"}},
        {"plain sizes, padding after a large last frame",
         makeTag(4, {{"TIT2", latin("Title")}, {"TALB", latin(std::string(300, 'a'))}}, -1, 100, 0, {}, FrameSizes::Plain),
         {u"Title", u"Unknown", std::u16string(255, u'a')}},
        {"plain sizes of several large frames",
         makeTag(4, {{"APIC", Bytes(5000, 0)}, {"TIT2", latin(std::string(200, 't'))}, {"COMM", large}, {"TPE1", latin("Last")}},
                 -1, 0, 0, {}, FrameSizes::Plain),
         {std::u16string(200, u't'), u"Last"}},
        // Version 3 sizes are plain whatever they look like.
        {"version 3", makeTag(3, {{"TXXX", large}, {"TIT2", latin("Plain")}}), {u"Plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackTags tags;
        ASSERT_TRUE(scanTrackTags(c.bytes.data(), c.bytes.size(), tags));
        EXPECT_EQ(text(tags.title), c.expected.title);
        EXPECT_EQ(text(tags.artist), c.expected.artist);
        EXPECT_EQ(text(tags.album), c.expected.album);
    }
}

// Malformed UTF-8 in a title: each broken part becomes one U+FFFD, as the usual decoders do.
TEST(TagScan, MalformedUtf8BecomesReplacementCharacters) {
    // A run of bytes that begins a valid character but breaks off counts as one broken part: E3 81
    // gives one U+FFFD. A byte that can't follow its predecessor, or can't start anything, stands
    // by itself, so E0 80 AF gives three.
    const struct {
        const char* name;
        // A std::string with an explicit length can carry the zero of the last case; the E3 behind
        // that zero must not add a replacement character.
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"a stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
        {"a sequence cut at the end", "a\xE3\x81", u"a\uFFFD"},
        {"a sequence cut by a letter", "\xE3\x81" "a", u"\uFFFDa"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte that starts nothing", "\xF5x", u"\uFFFDx"},
        {"a character beyond 16 bits", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
        {"a zero ends the text", std::string("ab\0\xE3", 4), u"ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tag = makeTag(4, {{"TIT2", utf8(c.bytes)}});
        TrackTags tags;
        ASSERT_TRUE(scanTrackTags(tag.data(), tag.size(), tags));
        EXPECT_EQ(text(tags.title), c.expected);
    }

    // 300 Japanese characters fill the field and no more; a character of two units that would
    // not fit whole is left out.
    std::string many;
    // 900 bytes but 300 units: the limit of 255 applies to the units stored, not to the bytes
    // read.
    for (int index = 0; index < 300; ++index) many += "\xE6\xA1\x9C";
    Bytes tag = makeTag(4, {{"TIT2", utf8(many)}});
    TrackTags tags;
    ASSERT_TRUE(scanTrackTags(tag.data(), tag.size(), tags));
    EXPECT_EQ(text(tags.title), std::u16string(255, u'\u685C'));
    // 254 letters leave room for one unit and the note needs two. Storing the first alone would
    // leave half a surrogate pair at the end.
    std::string pairs = std::string(254, 'x') + "\xF0\x9F\x8E\xB5";
    tag = makeTag(4, {{"TIT2", utf8(pairs)}});
    ASSERT_TRUE(scanTrackTags(tag.data(), tag.size(), tags));
    EXPECT_EQ(text(tags.title), std::u16string(254, u'x'));
}

TEST(TagScan, EveryReadStartsFromUnknown) {
    Bytes tag = makeTag(3, {{"TIT2", latin("Song")}});
    TrackTags tags;
    ASSERT_TRUE(scanTrackTags(tag.data(), tag.size(), tags));
    // Sixteen zeros hold no tag. The result object is used again on purpose: a failed scan must
    // clear the earlier "Song" too.
    Bytes none(16, 0);
    EXPECT_FALSE(scanTrackTags(none.data(), none.size(), tags));
    EXPECT_EQ(text(tags.title), u"Unknown");
}

// Gives each test an empty folder as the storage root, so that a path such as \song.mp3 leads to a
// file written there.
class TagFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ravu-id3-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        platform::setStorageRoot(folder);
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // Writes the bytes to a file and returns its path as the program spells it, ready to pass to
    // readTrackTags. Each char becomes one unit, so names have to be ASCII.
    platform::PathText write(const std::string& name, const Bytes& bytes) {
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        if (file) {
            // An empty vector may have no data pointer to pass on; opening has already created the
            // empty file that such a test wants.
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        platform::PathText path;
        path.assign(u"\\");
        for (char c : name) path.appendUnit(char16_t(c));
        return path;
    }

    std::string folder;
};

TEST_F(TagFile, ReadsTheTagOfAFile) {
    Bytes bytes = makeTag(3, {{"TIT2", latin("Title")}, {"TPE1", latin("Artist")}}, -1, 64);
    bytes.insert(bytes.end(), 1000, 0xFF);  // the audio after the tag
    TrackTags tags;
    EXPECT_TRUE(readTrackTags(write("song.mp3", bytes), tags));
    EXPECT_EQ(text(tags.title), u"Title");
    EXPECT_EQ(text(tags.artist), u"Artist");
}

TEST_F(TagFile, ShortEmptyMissingAndOversizedFiles) {
    TrackTags tags;
    EXPECT_FALSE(readTrackTags(write("empty.mp3", {}), tags));
    EXPECT_FALSE(readTrackTags(write("short.mp3", {'I', 'D', '3', 3}), tags));
    platform::PathText missing;
    missing.assign(u"\\missing.mp3");
    EXPECT_FALSE(readTrackTags(missing, tags));
    // Even a file that can't be opened gets its title from the name, without the extension,
    // although the call returns false.
    EXPECT_EQ(text(tags.title), u"missing");
    EXPECT_EQ(text(tags.artist), u"Unknown");

    // The header claims far more than the file holds: the whole file is read and scanned.
    Bytes claimed = makeTag(3, {{"TIT2", latin("Whole")}}, 1 << 20);
    // The header claims 1048576 bytes and the file has 26, so a short read must not count as a
    // failure.
    EXPECT_TRUE(readTrackTags(write("claims.mp3", claimed), tags));
    EXPECT_EQ(text(tags.title), u"Whole");
}

// A title that no tag gives is the file's name as its listing row shows it; the rest stay
// "Unknown", and a title from either tag wins over the name.
TEST_F(TagFile, TitleFallsBackToTheFileName) {
    Bytes audio(1000, 0xFF);
    const struct {
        const char* name;
        Bytes bytes;
        std::u16string title;
        std::u16string artist;
    } cases[] = {
        {"Return of the Day.MP3", audio, u"Return of the Day", u"Unknown"},
        {"only artist.mp3", [&] { Bytes bytes = makeTag(3, {{"TPE1", latin("Band")}}); bytes.insert(bytes.end(), audio.begin(), audio.end()); return bytes; }(),
         u"only artist", u"Band"},
        {"empty title.mp3", makeTag(4, {{"TIT2", utf8("")}}), u"empty title", u"Unknown"},
        {"tagged.mp3", makeTag(4, {{"TIT2", utf8("From the tag")}}), u"From the tag", u"Unknown"},
        {"old tag.mp3", withVersion1({}, version1Tag("From version 1", "", "", 255)), u"From version 1", u"Unknown"},
        {"empty.mp3", {}, u"empty", u"Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackTags tags;
        // The result is not checked, because it differs between the cases: the files without a tag
        // return false and still get a title. The name loses its extension in capitals too.
        readTrackTags(write(c.name, c.bytes), tags);
        EXPECT_EQ(text(tags.title), c.title);
        EXPECT_EQ(text(tags.artist), c.artist);
        EXPECT_EQ(text(tags.album), u"Unknown");
    }
}

// Both tags of one file, read through the prefix reads and the one read of the last 128 bytes.
TEST_F(TagFile, ReadsBothTagsOfAFile) {
    // Both tags have a title and version 2 wins; the artist, the album and genre 8 can only come
    // from the version 1 tag at the end.
    Bytes bytes = withVersion1(makeTag(4, {{"TIT2", utf8("Version 2")}}), version1Tag("Version 1", "Old artist", "Old album", 8));
    TrackTags tags;
    EXPECT_TRUE(readTrackTags(write("both.mp3", bytes), tags));
    EXPECT_EQ(text(tags.title), u"Version 2");
    EXPECT_EQ(text(tags.artist), u"Old artist");
    EXPECT_EQ(text(tags.album), u"Old album");
    EXPECT_EQ(text(tags.genre), u"Jazz");
}

}  // namespace
