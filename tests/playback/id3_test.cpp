// Tag reading over byte fixtures, and through real files for the two prefix reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "playback/id3.h"

namespace {

using Bytes = std::vector<uint8_t>;

void appendText(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// A tag header whose size field holds `size` in 7-bit bytes.
Bytes tagHeader(int version, size_t size) {
    Bytes bytes{'I', 'D', '3', uint8_t(version), 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) bytes.push_back(uint8_t((size >> shift) & 0x7F));
    return bytes;
}

void appendFrame(Bytes& tag, int version, const std::string& name, const Bytes& data, size_t declaredSize) {
    appendText(tag, name);
    if (version == 2) {
        for (int shift = 16; shift >= 0; shift -= 8) tag.push_back(uint8_t(declaredSize >> shift));
    } else {
        for (int shift = 24; shift >= 0; shift -= 8) {
            size_t value = version == 4 ? ((declaredSize >> (shift / 8 * 7)) & 0x7F) : (declaredSize >> shift);
            tag.push_back(uint8_t(value));
        }
        tag.push_back(0);
        tag.push_back(0);
    }
    tag.insert(tag.end(), data.begin(), data.end());
}

Bytes latin(const std::string& text) {
    Bytes data{0};
    appendText(data, text);
    return data;
}

struct Frame {
    std::string name;
    Bytes data;
    long declaredSize = -1;  // -1: the data's own size
};

// A whole tag: the header's size is what follows it, unless told otherwise.
Bytes makeTag(int version, const std::vector<Frame>& frames, long headerSize = -1, size_t padding = 0) {
    Bytes body;
    for (const Frame& frame : frames) {
        appendFrame(body, version, frame.name, frame.data, frame.declaredSize < 0 ? frame.data.size() : size_t(frame.declaredSize));
    }
    body.insert(body.end(), padding, 0);
    Bytes tag = tagHeader(version, headerSize < 0 ? body.size() : size_t(headerSize));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

std::u16string text(const platform::Text256& field) { return std::u16string(field.view()); }

struct Expected {
    std::u16string title = u"Unknown";
    std::u16string artist = u"Unknown";
    std::u16string album = u"Unknown";
    std::u16string genre = u"Unknown";
};

struct Case {
    const char* name;
    Bytes bytes;
    bool found;
    Expected expected;
};

Bytes utf16Frame(uint8_t firstMark, uint8_t secondMark, const std::u16string& text, bool bigEndian) {
    Bytes data{1, firstMark, secondMark};
    for (char16_t unit : text) {
        uint8_t high = uint8_t(unit >> 8), low = uint8_t(unit);
        data.push_back(bigEndian ? high : low);
        data.push_back(bigEndian ? low : high);
    }
    return data;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"title of size 5", makeTag(3, {{"TIT2", latin("Song")}}), true, {u"Song"}});
    all.push_back({"title of size 6 ending in a zero", makeTag(3, {{"TIT2", Bytes{0, 'S', 'o', 'n', 'g', 0}}}), true, {u"Song"}});
    all.push_back({"artist in UTF-16, little-endian mark",
                   makeTag(3, {{"TPE1", utf16Frame(0xFF, 0xFE, u"Abba", false)}}), true, {u"Unknown", u"Abba"}});
    all.push_back({"artist in UTF-16, big-endian mark",
                   makeTag(3, {{"TPE1", utf16Frame(0xFE, 0xFF, u"Abba", true)}}), true, {u"Unknown", u"Abba"}});
    all.push_back({"version 1 header", makeTag(1, {{"TIT2", latin("Song")}}), false, {}});
    all.push_back({"shorter than a header", Bytes{'I', 'D', '3', 3, 0}, false, {}});
    all.push_back({"no tag", Bytes(64, 0xFF), false, {}});
    all.push_back({"tag larger than the bytes", makeTag(3, {{"TALB", latin("Album")}}, 5000), true, {u"Unknown", u"Unknown", u"Album"}});
    all.push_back({"a frame of size 0 ends the scan",
                   makeTag(3, {{"TIT2", latin("Song")}, {"TPE1", Bytes{}, 0}, {"TALB", latin("Lost")}}), true, {u"Song"}});
    all.push_back({"a later frame overwrites", makeTag(3, {{"TIT2", latin("First")}, {"TIT2", latin("Second")}}), true, {u"Second"}});
    all.push_back({"version 2 frames",
                   makeTag(2, {{"TT2", latin("Two")}, {"TP1", latin("Artist")}, {"TAL", latin("Album")}, {"TCO", latin("Jazz")}}),
                   true, {u"Two", u"Artist", u"Album", u"Jazz"}});
    all.push_back({"version 4 with a large picture before the title",
                   makeTag(4, {{"APIC", Bytes(300, 0x41)}, {"TIT2", latin("After picture")}}), true, {u"After picture"}});
    all.push_back({"padding ends the scan", makeTag(3, {{"TIT2", latin("Song")}}, -1, 20), true, {u"Song"}});
    all.push_back({"text of 300 characters cut to 255",
                   makeTag(3, {{"TIT2", latin(std::string(300, 'x'))}}), true, {std::u16string(255, u'x')}});
    all.push_back({"frame running past the end is not read",
                   makeTag(3, {{"TIT2", latin("Song")}, {"TPE1", latin("Cut"), 4000}}), true, {u"Song"}});
    all.push_back({"odd UTF-16 size drops the half unit",
                   makeTag(3, {{"TPE1", [] { Bytes data = utf16Frame(0xFF, 0xFE, u"Ab", false); data.push_back('c'); return data; }()}}),
                   true, {u"Unknown", u"Ab"}});
    all.push_back({"UTF-16 of size 3 is empty", makeTag(3, {{"TIT2", Bytes{1, 0xFF, 0xFE}}}), true, {u""}});
    all.push_back({"UTF-16 of size 2 is empty", makeTag(3, {{"TIT2", Bytes{1, 0xFF}}}), true, {u""}});
    all.push_back({"unknown encoding leaves the field", makeTag(3, {{"TIT2", Bytes{3, 'S', 'o'}}}), true, {}});
    all.push_back({"code page 1252 extras",
                   makeTag(3, {{"TIT2", Bytes{0, 0x80, 0x93, 'q', 0x94, 0x85}}}), true, {u"\u20AC\u201Cq\u201D\u2026"}});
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

TEST(TagScan, Version4SizesAreSyncsafe) {
    // 200 bytes: as a plain number the size bytes 00 00 01 48 would say 328 and skip the title.
    Bytes tag = makeTag(4, {{"TXXX", Bytes(200, 0x42)}, {"TIT2", latin("Found")}});
    EXPECT_EQ(tag[10 + 6], 0x01);
    EXPECT_EQ(tag[10 + 7], 0x48);
    TrackTags tags;
    ASSERT_TRUE(scanTrackTags(tag.data(), tag.size(), tags));
    EXPECT_EQ(text(tags.title), u"Found");

    // Version 3 keeps plain sizes: the same frame written with a plain size is found too.
    Bytes plain = makeTag(3, {{"TXXX", Bytes(200, 0x42)}, {"TIT2", latin("Plain")}});
    ASSERT_TRUE(scanTrackTags(plain.data(), plain.size(), tags));
    EXPECT_EQ(text(tags.title), u"Plain");
}

TEST(TagScan, EveryReadStartsFromUnknown) {
    Bytes tag = makeTag(3, {{"TIT2", latin("Song")}});
    TrackTags tags;
    ASSERT_TRUE(scanTrackTags(tag.data(), tag.size(), tags));
    Bytes none(16, 0);
    EXPECT_FALSE(scanTrackTags(none.data(), none.size(), tags));
    EXPECT_EQ(text(tags.title), u"Unknown");
}

class TagFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ravu-id3-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        platform::setStorageRoot(folder);
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    platform::PathText write(const std::string& name, const Bytes& bytes) {
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        if (file) {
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
    EXPECT_EQ(text(tags.title), u"Unknown");

    // The header claims far more than the file holds: the whole file is read and scanned.
    Bytes claimed = makeTag(3, {{"TIT2", latin("Whole")}}, 1 << 20);
    EXPECT_TRUE(readTrackTags(write("claims.mp3", claimed), tags));
    EXPECT_EQ(text(tags.title), u"Whole");
}

}  // namespace
