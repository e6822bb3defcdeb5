// The ID3v2 tag at the start of an MP3 file: its header, then frames one after another until
// padding (a frame of size 0) or the end of what was read. Only four text frames are read.
#include "playback/id3.h"

#include <cstdlib>

#include "platform/files.h"

namespace {

constexpr size_t TAG_HEADER_SIZE = 10;
constexpr size_t VERSION2_FRAME_HEADER_SIZE = 6;
constexpr size_t VERSION3_FRAME_HEADER_SIZE = 10;
constexpr const char16_t* UNKNOWN_TEXT = u"Unknown";

struct FrameNames {
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
};
constexpr FrameNames VERSION2_FRAMES{"TT2", "TP1", "TAL", "TCO"};
constexpr FrameNames VERSION3_FRAMES{"TIT2", "TPE1", "TALB", "TCON"};

// Reads min(wanted, size of the file) bytes with one read into one buffer of that size. The
// caller frees the buffer; null on any failure, with nothing left allocated.
uint8_t* readFilePrefix(const platform::PathText& path, size_t wanted, size_t& count) {
    platform::FileHandle* file = platform::openFileForReading(path.view());
    if (!file) return nullptr;
    int64_t size = platform::fileSize(file);
    if (size < 0) {
        platform::closeFile(file);
        return nullptr;
    }
    count = size_t(size) < wanted ? size_t(size) : wanted;
    // One byte more than needed so that an empty file still gets a buffer.
    auto* buffer = static_cast<uint8_t*>(std::malloc(count + 1));
    if (!buffer) {
        platform::closeFile(file);
        return nullptr;
    }
    int64_t got = count > 0 ? platform::readFile(file, buffer, count) : 0;
    platform::closeFile(file);
    if (got < 0 || size_t(got) != count) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

bool sameName(const uint8_t* bytes, const char* name, size_t length) {
    for (size_t index = 0; index < length; ++index) {
        if (bytes[index] != uint8_t(name[index])) return false;
    }
    return true;
}

// The header's size field, 7 bits a byte with each byte taken whole, as the tags in the wild
// are read by this player since its first release.
size_t tagSize(const uint8_t* header) {
    return ((size_t(header[6]) * 128 | header[7]) * 128 | header[8]) * 128 | header[9];
}

size_t frameSize(const uint8_t* header, int version) {
    if (version == 2) return (size_t(header[3]) << 16) | (size_t(header[4]) << 8) | header[5];
    if (version == 4) {
        // Version 4 stores frame sizes as syncsafe numbers, 7 bits a byte.
        return (size_t(header[4] & 0x7F) << 21) | (size_t(header[5] & 0x7F) << 14) | (size_t(header[6] & 0x7F) << 7) |
               (header[7] & 0x7F);
    }
    return (size_t(header[4]) << 24) | (size_t(header[5]) << 16) | (size_t(header[6]) << 8) | header[7];
}

// A text frame's data: an encoding byte, then the text. Unknown encodings leave the field.
void decodeText(const uint8_t* data, size_t size, platform::Text256& field) {
    uint8_t encoding = data[0];
    if (encoding == 0) {
        field.clear();
        for (size_t index = 1; index < size && data[index] != 0; ++index) {
            field.appendUnit(platform::windows1252ToUtf16(data[index]));
        }
    } else if (encoding == 1) {
        field.clear();
        if (size < 3) return;
        bool bigEndian = data[1] == 0xFE;
        size_t units = (size - 3) / 2;
        const uint8_t* text = data + 3;
        for (size_t index = 0; index < units; ++index) {
            uint8_t first = text[2 * index];
            uint8_t second = text[2 * index + 1];
            char16_t unit = bigEndian ? char16_t((first << 8) | second) : char16_t((second << 8) | first);
            if (unit == 0) break;
            field.appendUnit(unit);
        }
    }
}

void setUnknown(TrackTags& tags) {
    tags.title.assign(UNKNOWN_TEXT);
    tags.album.assign(UNKNOWN_TEXT);
    tags.artist.assign(UNKNOWN_TEXT);
    tags.genre.assign(UNKNOWN_TEXT);
}

// The version of a tag header, 0 when the bytes hold none.
int tagVersion(const uint8_t* bytes, size_t count) {
    if (count < TAG_HEADER_SIZE || !sameName(bytes, "ID3", 3)) return 0;
    return bytes[3];
}

void scanFrames(const uint8_t* bytes, size_t count, int version, TrackTags& tags) {
    const bool oldFrames = version == 2;
    const size_t headerSize = oldFrames ? VERSION2_FRAME_HEADER_SIZE : VERSION3_FRAME_HEADER_SIZE;
    const size_t nameLength = oldFrames ? 3 : 4;
    const FrameNames& names = oldFrames ? VERSION2_FRAMES : VERSION3_FRAMES;
    size_t position = TAG_HEADER_SIZE;
    while (position < count) {
        // A frame whose header or data would reach past what was read ends the scan.
        if (count - position < headerSize) break;
        const uint8_t* header = bytes + position;
        size_t size = frameSize(header, version);
        if (size == 0) break;
        if (size > count - position - headerSize) break;
        const uint8_t* data = header + headerSize;
        if (sameName(header, names.title, nameLength)) {
            decodeText(data, size, tags.title);
        } else if (sameName(header, names.artist, nameLength)) {
            decodeText(data, size, tags.artist);
        } else if (sameName(header, names.album, nameLength)) {
            decodeText(data, size, tags.album);
        } else if (sameName(header, names.genre, nameLength)) {
            decodeText(data, size, tags.genre);
        }
        position += headerSize + size;
    }
}

}  // namespace

bool scanTrackTags(const uint8_t* bytes, size_t count, TrackTags& tags) {
    setUnknown(tags);
    int version = tagVersion(bytes, count);
    if (version < 2) return false;
    size_t wanted = tagSize(bytes) + TAG_HEADER_SIZE;
    scanFrames(bytes, count < wanted ? count : wanted, version, tags);
    return true;
}

bool readTrackTags(const platform::PathText& path, TrackTags& tags) {
    setUnknown(tags);
    size_t count = 0;
    uint8_t* header = readFilePrefix(path, TAG_HEADER_SIZE, count);
    if (!header) return false;
    int version = tagVersion(header, count);
    size_t wanted = version > 0 ? tagSize(header) + TAG_HEADER_SIZE : 0;
    std::free(header);
    if (version < 2) return false;

    uint8_t* tag = readFilePrefix(path, wanted, count);
    if (!tag) return false;
    scanFrames(tag, count, version, tags);
    std::free(tag);
    return true;
}
