// The comment block of FLAC (a metadata block of type 4) and of Ogg Vorbis and Opus (the
// stream's second packet, which may run over many pages). Both hold a vendor text, then
// comments "NAME=value", each with its length before it. Only the four names are read; a long
// comment (a cover picture) is skipped over by its length, never read.
#include "playback/vorbis_comments.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace {

using platform::sound::MusicKind;

constexpr size_t FLAC_BLOCK_HEADER = 4;
constexpr int FLAC_COMMENT_BLOCK = 4;
constexpr int MOST_FLAC_BLOCKS = 128;
constexpr size_t OGG_PAGE_HEADER = 27;
constexpr int MOST_OGG_PAGES = 4096;
// "TITLE=" and 255 units of at most 4 bytes each, with room to spare.
constexpr size_t MOST_COMMENT_BYTES = 1100;

// Bytes by their offset, from a file or from memory; answers the count read, -1 on failure.
struct ByteSource {
    int64_t (*readAt)(const ByteSource& source, int64_t offset, uint8_t* to, size_t bytes);
    platform::FileHandle* file = nullptr;
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
};

int64_t readFromFile(const ByteSource& source, int64_t offset, uint8_t* to, size_t bytes) {
    if (!platform::seekFile(source.file, offset)) return -1;
    return platform::readFile(source.file, to, bytes);
}

int64_t readFromMemory(const ByteSource& source, int64_t offset, uint8_t* to, size_t bytes) {
    if (offset < 0 || offset > source.size) return -1;
    size_t count = std::min(bytes, size_t(source.size - offset));
    if (count > 0) std::memcpy(to, source.bytes + offset, count);  // an empty source may have no bytes at all
    return int64_t(count);
}

bool readExactly(const ByteSource& source, int64_t offset, uint8_t* to, size_t bytes) {
    return source.readAt(source, offset, to, bytes) == int64_t(bytes);
}

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The bytes of one comment block, wherever they lie: one run of the file for FLAC, the body of
// several Ogg pages for Ogg. read() and skip() go forward only.
struct CommentStream {
    const ByteSource* source = nullptr;
    int64_t runOffset = 0;  // where the current run's next byte is
    int64_t runLeft = 0;    // bytes left in the current run
    bool ogg = false;
    // Ogg: the page the current run belongs to, and where the packet stands in it.
    int64_t pageOffset = 0;
    uint32_t serial = 0;
    uint8_t lacing[255] = {};
    int segments = 0;
    int nextSegment = 0;
    int64_t segmentsStart = 0;  // the body's offset of lacing[nextSegment]
    bool packetEnded = false;
    int pagesRead = 0;
};

// Whether a page must carry on the packet of the page before, or begin a packet of its own.
enum class PageStart { NewPacket, ContinuedPacket };

// Ogg: reads the page at pageOffset; false when it is not the next page of the same stream, or
// doesn't start as asked.
bool loadPage(CommentStream& stream, PageStart start) {
    uint8_t header[OGG_PAGE_HEADER];
    if (++stream.pagesRead > MOST_OGG_PAGES) return false;
    if (!readExactly(*stream.source, stream.pageOffset, header, OGG_PAGE_HEADER)) return false;
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return false;
    uint32_t serial = littleEndian32(header + 14);
    if (stream.pagesRead > 1 && serial != stream.serial) return false;
    stream.serial = serial;
    const bool continued = (header[5] & 1) != 0;
    if (continued != (start == PageStart::ContinuedPacket)) return false;
    stream.segments = header[26];
    if (!readExactly(*stream.source, stream.pageOffset + int64_t(OGG_PAGE_HEADER), stream.lacing,
                     size_t(stream.segments)))
        return false;
    stream.nextSegment = 0;
    stream.segmentsStart = stream.pageOffset + int64_t(OGG_PAGE_HEADER) + stream.segments;
    return true;
}

// Ogg: the packet's next run within the page, or the next page when this one is used up.
bool nextRun(CommentStream& stream) {
    for (;;) {
        if (stream.packetEnded) return false;
        if (stream.nextSegment < stream.segments) {
            int64_t length = 0;
            while (stream.nextSegment < stream.segments) {
                uint8_t value = stream.lacing[stream.nextSegment++];
                length += value;
                if (value < 255) {
                    stream.packetEnded = true;
                    break;
                }
            }
            stream.runOffset = stream.segmentsStart;
            stream.runLeft = length;
            stream.segmentsStart += length;
            if (length > 0) return true;
            continue;
        }
        // The page's body is used up and the packet goes on in the next page.
        stream.pageOffset = stream.segmentsStart;
        if (!loadPage(stream, PageStart::ContinuedPacket)) return false;
    }
}

bool advance(CommentStream& stream, uint8_t* to, int64_t bytes) {
    while (bytes > 0) {
        if (stream.runLeft == 0 && (!stream.ogg || !nextRun(stream))) return false;
        int64_t count = std::min(bytes, stream.runLeft);
        if (to) {
            if (!readExactly(*stream.source, stream.runOffset, to, size_t(count))) return false;
            to += count;
        }
        stream.runOffset += count;
        stream.runLeft -= count;
        bytes -= count;
    }
    return true;
}

bool read(CommentStream& stream, uint8_t* to, int64_t bytes) { return advance(stream, to, bytes); }
bool skip(CommentStream& stream, int64_t bytes) { return advance(stream, nullptr, bytes); }

bool readLength(CommentStream& stream, uint32_t& length) {
    uint8_t bytes[4];
    if (!read(stream, bytes, 4)) return false;
    length = littleEndian32(bytes);
    return true;
}

bool nameIs(const uint8_t* bytes, size_t nameLength, const char* name) {
    if (std::strlen(name) != nameLength) return false;
    for (size_t k = 0; k < nameLength; ++k) {
        uint8_t c = bytes[k];
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        if (c != uint8_t(name[k])) return false;
    }
    return true;
}

// False when the block's count of comments can't be read.
bool readComments(CommentStream& stream, TrackTags& tags) {
    uint32_t length = 0;
    if (!readLength(stream, length) || !skip(stream, length)) return false;  // the vendor
    uint32_t count = 0;
    if (!readLength(stream, count)) return false;
    struct Field {
        const char* name;
        platform::Text256* text;
        bool found;
    } fields[] = {{"TITLE", &tags.title, false},
                  {"ARTIST", &tags.artist, false},
                  {"ALBUM", &tags.album, false},
                  {"GENRE", &tags.genre, false}};
    uint8_t comment[MOST_COMMENT_BYTES];
    for (uint32_t index = 0; index < count; ++index) {
        if (!readLength(stream, length)) return true;
        const size_t taken = std::min<size_t>(length, MOST_COMMENT_BYTES);
        if (!read(stream, comment, int64_t(taken)) || !skip(stream, int64_t(length) - int64_t(taken))) return true;
        const uint8_t* equals = static_cast<const uint8_t*>(std::memchr(comment, '=', taken));
        if (!equals) continue;
        const size_t nameLength = size_t(equals - comment);
        for (Field& field : fields) {
            if (field.found || !nameIs(comment, nameLength, field.name)) continue;
            platform::decodeUtf8Text(std::string_view(reinterpret_cast<const char*>(equals + 1), taken - nameLength - 1),
                                     *field.text);
            field.found = true;
        }
    }
    return true;
}

bool scanFlac(const ByteSource& source, TrackTags& tags) {
    int64_t offset = 4;
    for (int block = 0; block < MOST_FLAC_BLOCKS; ++block) {
        uint8_t header[FLAC_BLOCK_HEADER];
        if (!readExactly(source, offset, header, FLAC_BLOCK_HEADER)) return false;
        const int64_t length = int64_t(header[1]) << 16 | int64_t(header[2]) << 8 | header[3];
        offset += int64_t(FLAC_BLOCK_HEADER);
        if ((header[0] & 0x7F) == FLAC_COMMENT_BLOCK) {
            CommentStream stream;
            stream.source = &source;
            stream.runOffset = offset;
            stream.runLeft = length;
            return readComments(stream, tags);
        }
        if (header[0] & 0x80) return false;  // the last block
        offset += length;
    }
    return false;
}

// The comment packet starts on the second page, after a packet type of `magicLength` bytes.
bool scanOgg(const ByteSource& source, size_t magicLength, TrackTags& tags) {
    uint8_t header[OGG_PAGE_HEADER];
    if (!readExactly(source, 0, header, OGG_PAGE_HEADER)) return false;
    uint8_t lacing[255];
    if (!readExactly(source, int64_t(OGG_PAGE_HEADER), lacing, header[26])) return false;
    int64_t body = 0;
    for (int k = 0; k < header[26]; ++k) body += lacing[k];
    CommentStream stream;
    stream.source = &source;
    stream.ogg = true;
    stream.serial = littleEndian32(header + 14);
    stream.pagesRead = 1;
    stream.pageOffset = int64_t(OGG_PAGE_HEADER) + header[26] + body;
    if (!loadPage(stream, PageStart::NewPacket)) return false;
    if (!skip(stream, int64_t(magicLength))) return false;
    return readComments(stream, tags);
}

bool scan(const ByteSource& source, MusicKind kind, TrackTags& tags) {
    switch (kind) {
    case MusicKind::Flac: return scanFlac(source, tags);
    case MusicKind::OggVorbis: return scanOgg(source, 7, tags);  // the packet begins "\x03vorbis"
    case MusicKind::Opus: return scanOgg(source, 8, tags);       // "OpusTags"
    // The packet is a FLAC metadata block: its 4-byte header, then the comments.
    case MusicKind::OggFlac: return scanOgg(source, FLAC_BLOCK_HEADER, tags);
    default: return false;
    }
}

}  // namespace

bool readCommentTags(const platform::PathText& path, MusicKind kind, TrackTags& tags) {
    beginTrackTags(tags);
    bool found = false;
    if (platform::FileHandle* file = platform::openFileForReading(path.view())) {
        ByteSource source{readFromFile, file, nullptr, platform::fileSize(file)};
        found = scan(source, kind, tags);
        platform::closeFile(file);
    }
    completeTrackTags(path, tags);
    return found;
}

bool scanCommentTags(const uint8_t* bytes, size_t count, MusicKind kind, TrackTags& tags) {
    beginTrackTags(tags);
    ByteSource source{readFromMemory, nullptr, bytes, int64_t(count)};
    const bool found = scan(source, kind, tags);
    completeTrackTags(tags);
    return found;
}
