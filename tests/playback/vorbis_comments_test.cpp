// Tags from the comments of FLAC, Ogg Vorbis and Opus files: as each format's own encoder
// writes them, and as crafted blocks and pages that show the reader's edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "playback/track_tags.h"
#include "tests/playback/id3_bytes.h"
#include "tests/test_media.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The lowest byte goes first, so 300 becomes 2C 01 00 00. Both the comment block's lengths and the
// Ogg page's header fields are stored in this order.
void put32(Bytes& bytes, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(value >> (8 * k)));
}
void putText(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// Lays out the body that FLAC and Opus share: the vendor text with its length, the number of
// comments, then each comment behind its own length. Lengths count bytes, not characters, so UTF-8
// text needs no special care. The vendor length written first has to match the four bytes of the
// vendor text, or everything after it shifts.
Bytes commentBlock(const std::vector<std::string>& comments) {
    Bytes block;
    put32(block, 4);
    putText(block, "ravu");
    put32(block, uint32_t(comments.size()));
    for (const std::string& comment : comments) {
        put32(block, uint32_t(comment.size()));
        putText(block, comment);
    }
    return block;
}

// The block header is one byte with the type in its low seven bits and the "last block" flag on
// top, then a 24-bit length with the highest byte first, unlike the lengths inside the comments. A
// body of 200000 bytes gives 03 0D 40.
void putFlacBlock(Bytes& file, int type, const Bytes& body, bool last) {
    file.push_back(uint8_t(type | (last ? 0x80 : 0)));
    file.push_back(uint8_t(body.size() >> 16));
    file.push_back(uint8_t(body.size() >> 8));
    file.push_back(uint8_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
}

// A FLAC file's metadata: the stream info, a picture block of `pictureBytes`, the comments.
Bytes flacFile(const std::vector<std::string>& comments, size_t pictureBytes = 0) {
    Bytes file;
    putText(file, "fLaC");
    // The format wants the stream info first, with a fixed body of 34 bytes; its contents are left
    // at zero.
    putFlacBlock(file, 0, Bytes(34, 0), false);
    // The picture goes before the comments so that the reader has to step over it by its length to
    // find them.
    if (pictureBytes > 0) putFlacBlock(file, 6, Bytes(pictureBytes, 0xAB), false);
    putFlacBlock(file, 4, commentBlock(comments), true);
    return file;
}

// One Ogg page of the stream with serial 7 (the reader checks no CRC).
void putPage(Bytes& file, const Bytes& body, const std::vector<uint8_t>& lacing, bool continued) {
    putText(file, "OggS");
    file.push_back(0);
    // Bit 0 says that the page opens with the rest of a packet begun on an earlier page.
    file.push_back(continued ? 1 : 0);
    file.insert(file.end(), 8, 0);  // granule position
    put32(file, 7);
    put32(file, 0);  // sequence
    put32(file, 0);  // crc
    // The count is a single byte, so a page takes at most 255 lacing values. The body's size is
    // stored nowhere; it is the sum of those values.
    file.push_back(uint8_t(lacing.size()));
    file.insert(file.end(), lacing.begin(), lacing.end());
    file.insert(file.end(), body.begin(), body.end());
}

// An Ogg Opus stream: the header packet on a page of its own, then the comment packet cut
// into pages of at most `pageSegments` lacing values.
Bytes opusFile(const std::vector<std::string>& comments, int pageSegments = 255) {
    Bytes file;
    Bytes head;
    putText(head, "OpusHead");
    // Eleven filler bytes bring the header packet to its 19 bytes. As 19 is below 255, one lacing
    // value is enough to hold and end it.
    head.insert(head.end(), 11, 1);
    putPage(file, head, {uint8_t(head.size())}, false);
    Bytes packet;
    putText(packet, "OpusTags");
    Bytes block = commentBlock(comments);
    packet.insert(packet.end(), block.begin(), block.end());
    std::vector<uint8_t> lacing;
    // A packet is cut into segments of 255 bytes and ends with the first value below 255: 600
    // bytes give 255, 255, 90, and 510 give 255, 255, 0. The break comes before the subtraction,
    // so the unsigned count can't wrap.
    for (size_t left = packet.size();; left -= 255) {
        lacing.push_back(uint8_t(left >= 255 ? 255 : left));
        if (left < 255) break;
    }
    size_t at = 0;
    bool continued = false;
    // Each round takes the next group of lacing values and just the bytes they add up to. With 3
    // values a page holds at most 765 bytes, so a packet of 5075 bytes, which has 20 values,
    // spreads over 7 pages.
    for (size_t first = 0; first < lacing.size(); first += size_t(pageSegments)) {
        std::vector<uint8_t> pageLacing(lacing.begin() + long(first),
                                        lacing.begin() + long(std::min(lacing.size(), first + size_t(pageSegments))));
        size_t bodySize = 0;
        for (uint8_t value : pageLacing) bodySize += value;
        putPage(file, Bytes(packet.begin() + long(at), packet.begin() + long(at + bodySize)), pageLacing, continued);
        at += bodySize;
        continued = true;
    }
    return file;
}

struct Expected {
    std::u16string title, artist, album, genre;
};

void expectTags(const TrackTags& tags, const Expected& expected, const std::string& label) {
    EXPECT_EQ(std::u16string(tags.title.view()), expected.title) << label;
    EXPECT_EQ(std::u16string(tags.artist.view()), expected.artist) << label;
    EXPECT_EQ(std::u16string(tags.album.view()), expected.album) << label;
    EXPECT_EQ(std::u16string(tags.genre.view()), expected.genre) << label;
}

TEST(VorbisComments, TagsAsEachFormatsOwnEncoderWritesThem) {
    platform::setStorageRoot(test_media::folder());
    struct Case {
        const char16_t* path;
        Expected tags;
    } cases[] = {
        {u"\\tone.flac", {u"Lossless", u"Ravu Tests", u"Kinds", u"Test"}},
        {u"\\tone.ogg", {u"Vorbis", u"Ravu Tests", u"Kinds", u"Test"}},
        {u"\\tone.opus", {u"Opus", u"Ravu Tests", u"Kinds", u"Test"}},
        // Without a title: the file's name, as its row in the listing shows it.
        {u"\\gapless_a.flac", {u"gapless_a", u"Unknown", u"Unknown", u"Unknown"}},
        {u"\\gapless_b.opus", {u"gapless_b", u"Unknown", u"Unknown", u"Unknown"}},
    };
    for (const Case& c : cases) {
        platform::PathText path;
        path.assign(c.path);
        TrackTags tags;
        EXPECT_TRUE(readTagsOfFile(path, tags));
        expectTags(tags, c.tags, platform::utf16ToUtf8(c.path));
    }
}

TEST(VorbisComments, CraftedBlocksAndPages) {
    const std::string longTitle(300, 'x');
    struct Case {
        const char* label;
        Bytes file;
        Expected tags;
    } cases[] = {
        {"names in any case, the first of each",
         flacFile({"title=First", "TITLE=Second", "Artist=A", "album=B", "GeNrE=C"}),
         {u"First", u"A", u"B", u"C"}},
        {"missing names stay Unknown", flacFile({"TITLE=Only", "COMMENT=x"}), {u"Only", u"Unknown", u"Unknown", u"Unknown"}},
        {"a picture block before the comments", flacFile({"TITLE=After the picture"}, 200000),
         {u"After the picture", u"Unknown", u"Unknown", u"Unknown"}},
        // Each maximal malformed part is one U+FFFD, as in an ID3 tag's UTF-8.
        {"malformed UTF-8", flacFile({"TITLE=a\xC3(\xE2\x82z\xF0\x9F\x8E\xB5", "ARTIST=\xC0\xAF"}),
         {u"a\uFFFD(\uFFFDz\U0001F3B5", u"\uFFFD\uFFFD", u"Unknown", u"Unknown"}},
        {"an empty comment gives nothing", flacFile({"TITLE=T", "ARTIST=", "ALBUM=Later", "ALBUM="}),
         {u"T", u"Unknown", u"Later", u"Unknown"}},
        {"a title longer than a row", flacFile({"TITLE=" + longTitle}),
         {std::u16string(255, u'x'), u"Unknown", u"Unknown", u"Unknown"}},
        {"Opus comments over several pages, a long one first",
         opusFile({"METADATA_BLOCK_PICTURE=" + std::string(5000, 'p'), "TITLE=Paged", "ALBUM=Far"}, 3),
         {u"Paged", u"Unknown", u"Far", u"Unknown"}},
        {"Opus comments on one page", opusFile({"ARTIST=Solo"}), {u"Unknown", u"Solo", u"Unknown", u"Unknown"}},
    };
    for (const Case& c : cases) {
        TrackTags tags;
        EXPECT_TRUE(scanTagsOfFile(c.file.data(), c.file.size(), tags)) << c.label;
        expectTags(tags, c.tags, c.label);
    }
}

// Whatever is cut off, what came before stays and nothing reads past the bytes.
TEST(VorbisComments, CutFilesKeepWhatCameBefore) {
    for (const Bytes& whole : {flacFile({"TITLE=Kept", "ARTIST=Lost"}), opusFile({"TITLE=Kept", "ARTIST=Lost"}, 1)}) {
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            Bytes part(whole.begin(), whole.begin() + long(cut));
            TrackTags tags;
            scanTagsOfFile(part.data(), part.size(), tags);
            EXPECT_TRUE(tags.title.equals(u"Kept") || tags.title.equals(u"Unknown")) << cut;
            EXPECT_TRUE(tags.artist.equals(u"Unknown")) << cut;
        }
    }
}

// A title reads the same whatever kind of file holds it: the same UTF-8 bytes, well formed or
// not, in an ID3v2.4 frame, a FLAC comment and an Opus comment give the same texts.
TEST(VorbisComments, TextsReadAsInAnID3Tag) {
    const std::string titles[] = {
        "Caf\xC3\xA9 \xE5\xA4\x9C \xF0\x9F\x8E\xB5",
        "a\x80" "b\xE3\x81" "c\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF5",
        std::string(254, 'x') + "\xF0\x9F\x8E\xB5" + "y",
        std::string(300, 'z'),
        "",
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        const Bytes id3 = id3_bytes::makeTag(4, {{"TIT2", id3_bytes::utf8(title)}, {"TPE1", id3_bytes::utf8("")}});
        TrackTags fromId3;
        scanTagsOfFile(id3.data(), id3.size(), fromId3);
        for (const Bytes& file : {flacFile({"TITLE=" + title, "ARTIST="}), opusFile({"TITLE=" + title, "ARTIST="})}) {
            TrackTags fromComments;
            scanTagsOfFile(file.data(), file.size(), fromComments);
            expectTags(fromComments,
                       {std::u16string(fromId3.title.view()), std::u16string(fromId3.artist.view()),
                        std::u16string(fromId3.album.view()), std::u16string(fromId3.genre.view())},
                       "comments");
        }
    }
}

}  // namespace
