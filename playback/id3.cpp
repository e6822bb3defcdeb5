// The tags of an MP3 file. The ID3v2 tag at its start: its header (an extended header
// skipped, unsynchronisation undone), then frames one after another until padding (zero bytes)
// or the end of what was read; only four text frames are read. Then the ID3v1 tag in
// the last 128 bytes, for whatever the first left unset, and last the file's own name for a
// title that neither tag gave.
#include "playback/id3.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/files.h"

namespace {

constexpr size_t TAG_HEADER_SIZE = 10;
constexpr size_t VERSION2_FRAME_HEADER_SIZE = 6;
constexpr size_t VERSION3_FRAME_HEADER_SIZE = 10;
constexpr size_t VERSION1_TAG_SIZE = 128;
constexpr size_t VERSION1_FIELD_SIZE = 30;

constexpr uint8_t TAG_UNSYNCHRONISED = 0x80;
constexpr uint8_t TAG_EXTENDED_HEADER = 0x40;
constexpr uint8_t VERSION2_TAG_COMPRESSED = 0x40;
// Frame flags, second byte.
constexpr uint8_t VERSION3_FRAME_COMPRESSED = 0x80;
constexpr uint8_t VERSION3_FRAME_ENCRYPTED = 0x40;
constexpr uint8_t VERSION3_FRAME_GROUPED = 0x20;
constexpr uint8_t VERSION4_FRAME_GROUPED = 0x40;
constexpr uint8_t VERSION4_FRAME_COMPRESSED = 0x08;
constexpr uint8_t VERSION4_FRAME_ENCRYPTED = 0x04;
constexpr uint8_t VERSION4_FRAME_UNSYNCHRONISED = 0x02;
constexpr uint8_t VERSION4_FRAME_DATA_LENGTH = 0x01;

// More than the longest frame data that can still change a 255-unit field: 3 bytes a unit in
// UTF-8, 2 in UTF-16, and the encoding byte and mark.
constexpr size_t TEXT_DATA_ROOM = 1024;

struct FrameNames {
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
};
constexpr FrameNames VERSION2_FRAMES{"TT2", "TP1", "TAL", "TCO"};
constexpr FrameNames VERSION3_FRAMES{"TIT2", "TPE1", "TALB", "TCON"};

// The genre byte of an ID3v1 tag indexes this list; 255 and the numbers past it name none.
constexpr const char16_t* VERSION1_GENRES[] = {
    u"Blues", u"Classic Rock", u"Country", u"Dance", u"Disco", u"Funk", u"Grunge", u"Hip-Hop", u"Jazz",
    u"Metal", u"New Age", u"Oldies", u"Other", u"Pop", u"R&B", u"Rap", u"Reggae", u"Rock", u"Techno",
    u"Industrial", u"Alternative", u"Ska", u"Death Metal", u"Pranks", u"Soundtrack", u"Euro-Techno",
    u"Ambient", u"Trip-Hop", u"Vocal", u"Jazz+Funk", u"Fusion", u"Trance", u"Classical", u"Instrumental",
    u"Acid", u"House", u"Game", u"Sound Clip", u"Gospel", u"Noise", u"Alt. Rock", u"Bass", u"Soul", u"Punk",
    u"Space", u"Meditative", u"Instrumental Pop", u"Instrumental Rock", u"Ethnic", u"Gothic", u"Darkwave",
    u"Techno-Industrial", u"Electronic", u"Pop-Folk", u"Eurodance", u"Dream", u"Southern Rock", u"Comedy",
    u"Cult", u"Gangsta Rap", u"Top 40", u"Christian Rap", u"Pop/Funk", u"Jungle", u"Native American",
    u"Cabaret", u"New Wave", u"Psychedelic", u"Rave", u"Showtunes", u"Trailer", u"Lo-Fi", u"Tribal",
    u"Acid Punk", u"Acid Jazz", u"Polka", u"Retro", u"Musical", u"Rock & Roll", u"Hard Rock", u"Folk",
    u"Folk-Rock", u"National Folk", u"Swing", u"Fast-Fusion", u"Bebop", u"Latin", u"Revival", u"Celtic",
    u"Bluegrass", u"Avantgarde", u"Gothic Rock", u"Progressive Rock", u"Psychedelic Rock", u"Symphonic Rock",
    u"Slow Rock", u"Big Band", u"Chorus", u"Easy Listening", u"Acoustic", u"Humour", u"Speech", u"Chanson",
    u"Opera", u"Chamber Music", u"Sonata", u"Symphony", u"Booty Bass", u"Primus", u"Porn Groove", u"Satire",
    u"Slow Jam", u"Club", u"Tango", u"Samba", u"Folklore", u"Ballad", u"Power Ballad", u"Rhythmic Soul",
    u"Freestyle", u"Duet", u"Punk Rock", u"Drum Solo", u"A Cappella", u"Euro-House", u"Dance Hall", u"Goa",
    u"Drum & Bass", u"Club-House", u"Hardcore", u"Terror", u"Indie", u"BritPop", u"Afro-Punk", u"Polsk Punk",
    u"Beat", u"Christian Gangsta Rap", u"Heavy Metal", u"Black Metal", u"Crossover", u"Contemporary Christian",
    u"Christian Rock", u"Merengue", u"Salsa", u"Thrash Metal", u"Anime", u"JPop", u"Synthpop", u"Abstract",
    u"Art Rock", u"Baroque", u"Bhangra", u"Big Beat", u"Breakbeat", u"Chillout", u"Downtempo", u"Dub", u"EBM",
    u"Eclectic", u"Electro", u"Electroclash", u"Emo", u"Experimental", u"Garage", u"Global", u"IDM",
    u"Illbient", u"Industro-Goth", u"Jam Band", u"Krautrock", u"Leftfield", u"Lounge", u"Math Rock",
    u"New Romantic", u"Nu-Breakz", u"Post-Punk", u"Post-Rock", u"Psytrance", u"Shoegaze", u"Space Rock",
    u"Trop Rock", u"World Music", u"Neoclassical", u"Audiobook", u"Audio Theatre", u"Neue Deutsche Welle",
    u"Podcast", u"Indie Rock", u"G-Funk", u"Dubstep", u"Garage Rock", u"Psybient",
};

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

// The file's last 128 bytes; false when it is shorter or can't be read.
bool readFileTail(const platform::PathText& path, uint8_t (&tail)[VERSION1_TAG_SIZE]) {
    platform::FileHandle* file = platform::openFileForReading(path.view());
    if (!file) return false;
    int64_t size = platform::fileSize(file);
    bool read = size >= int64_t(VERSION1_TAG_SIZE) && platform::seekFile(file, size - int64_t(VERSION1_TAG_SIZE)) &&
                platform::readFile(file, tail, VERSION1_TAG_SIZE) == int64_t(VERSION1_TAG_SIZE);
    platform::closeFile(file);
    return read;
}

bool sameName(const uint8_t* bytes, const char* name, size_t length) {
    for (size_t index = 0; index < length; ++index) {
        if (bytes[index] != uint8_t(name[index])) return false;
    }
    return true;
}

// The header's size field, 7 bits a byte, each byte taken whole: a top bit that a syncsafe
// number never sets is not masked off.
size_t tagSize(const uint8_t* header) {
    return ((size_t(header[6]) * 128 | header[7]) * 128 | header[8]) * 128 | header[9];
}

size_t syncsafeNumber(const uint8_t* bytes) {
    return (size_t(bytes[0] & 0x7F) << 21) | (size_t(bytes[1] & 0x7F) << 14) | (size_t(bytes[2] & 0x7F) << 7) |
           (bytes[3] & 0x7F);
}

size_t bigEndianNumber(const uint8_t* bytes) {
    return (size_t(bytes[0]) << 24) | (size_t(bytes[1]) << 16) | (size_t(bytes[2]) << 8) | bytes[3];
}

// Undoes unsynchronisation (every FF 00 back to FF) from `from` into `to`, which may be the
// same place: the result is never longer. Stops when `room` bytes are written.
size_t resynchronise(const uint8_t* from, size_t count, uint8_t* to, size_t room) {
    size_t written = 0;
    for (size_t index = 0; index < count && written < room; ++index) {
        to[written++] = from[index];
        if (from[index] == 0xFF && index + 1 < count && from[index + 1] == 0) ++index;
    }
    return written;
}

enum class ByteOrder { LittleEndian, BigEndian };

void decodeUtf16(const uint8_t* text, size_t units, ByteOrder order, platform::Text256& field) {
    for (size_t index = 0; index < units; ++index) {
        uint8_t first = text[2 * index];
        uint8_t second = text[2 * index + 1];
        char16_t unit = order == ByteOrder::BigEndian ? char16_t((first << 8) | second) : char16_t((second << 8) | first);
        if (unit == 0) break;
        field.appendUnit(unit);
    }
}

// A text frame's data: an encoding byte, then the text. False (the field left as it was) for
// an encoding that isn't known.
bool decodeText(const uint8_t* data, size_t size, platform::Text256& field) {
    if (size == 0) return false;
    switch (data[0]) {
    case 0:  // code page 1252
        field.clear();
        for (size_t index = 1; index < size && data[index] != 0; ++index) {
            field.appendUnit(platform::windows1252ToUtf16(data[index]));
        }
        return true;
    case 1:  // UTF-16, after a byte-order mark
        field.clear();
        if (size < 3) return true;
        if (data[1] == 0xFF && data[2] == 0xFE)
            decodeUtf16(data + 3, (size - 3) / 2, ByteOrder::LittleEndian, field);
        else if (data[1] == 0xFE && data[2] == 0xFF)
            decodeUtf16(data + 3, (size - 3) / 2, ByteOrder::BigEndian, field);
        else  // no mark: the writers that left it out wrote little-endian text
            decodeUtf16(data + 1, (size - 1) / 2, ByteOrder::LittleEndian, field);
        return true;
    case 2:  // UTF-16 big-endian, no mark
        field.clear();
        decodeUtf16(data + 1, (size - 1) / 2, ByteOrder::BigEndian, field);
        return true;
    case 3:
        platform::decodeUtf8Text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), field);
        return true;
    default:
        return false;
    }
}

// The version of a tag header, 0 when the bytes hold none.
int tagVersion(const uint8_t* bytes, size_t count) {
    if (count < TAG_HEADER_SIZE || !sameName(bytes, "ID3", 3)) return 0;
    return bytes[3];
}

bool looksLikeFrameName(const uint8_t* bytes, size_t nameLength = 4) {
    for (size_t index = 0; index < nameLength; ++index) {
        const uint8_t c = bytes[index];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// What follows a frame that ends at `position`: another frame, or the tag's end or padding
// (zero bytes), or nothing that may follow a frame. The better, the higher.
enum class Landing { Nowhere, EndOrPadding, Frame };

Landing landingAt(const uint8_t* bytes, size_t count, size_t position) {
    if (position > count) return Landing::Nowhere;
    const size_t rest = count - position;
    // A frame: a name, and a size that one reading or the other fits in the tag.
    if (rest >= VERSION3_FRAME_HEADER_SIZE && looksLikeFrameName(bytes + position)) {
        const uint8_t* field = bytes + position + 4;
        const size_t room = rest - VERSION3_FRAME_HEADER_SIZE;
        if (syncsafeNumber(field) <= room || bigEndianNumber(field) <= room) return Landing::Frame;
    }
    for (size_t index = 0; index < rest && index < VERSION3_FRAME_HEADER_SIZE; ++index) {
        if (bytes[position + index] != 0) return Landing::Nowhere;
    }
    return Landing::EndOrPadding;
}

// The data size of the version 4 frame whose header is at `position`. Some taggers wrote plain
// numbers there for years, as version 3 does: where the plain reading lands better than the
// syncsafe one (on a frame where the other lands nowhere or on zeros), the plain one is meant.
size_t version4FrameSize(const uint8_t* bytes, size_t count, size_t position) {
    const uint8_t* field = bytes + position + 4;
    const size_t syncsafe = syncsafeNumber(field);
    const size_t plain = bigEndianNumber(field);
    if (plain == syncsafe) return syncsafe;
    const size_t dataStart = position + VERSION3_FRAME_HEADER_SIZE;
    return landingAt(bytes, count, dataStart + plain) > landingAt(bytes, count, dataStart + syncsafe) ? plain : syncsafe;
}

// The data size in the frame header at `position`, which has a whole header's bytes.
size_t frameSize(const uint8_t* bytes, size_t count, size_t position, int version) {
    const uint8_t* header = bytes + position;
    if (version == 2) return (size_t(header[3]) << 16) | (size_t(header[4]) << 8) | header[5];
    if (version == 4) return version4FrameSize(bytes, count, position);
    return bigEndianNumber(header + 4);
}

// Where the frames begin: after the extended header where the flags announce one. A tagger
// that sets the flag without writing the header is known; a frame name there means no header.
size_t firstFramePosition(const uint8_t* bytes, size_t count, int version) {
    const size_t start = TAG_HEADER_SIZE;
    if (version < 3 || !(bytes[5] & TAG_EXTENDED_HEADER) || count - start < 4) return start;
    if (looksLikeFrameName(bytes + start)) return start;
    // Version 4 counts the size field in the size, version 3 doesn't.
    const size_t size = version == 4 ? syncsafeNumber(bytes + start) : 4 + bigEndianNumber(bytes + start);
    return size > count - start ? count : start + size;
}

platform::Text256* fieldOfFrame(TrackTags& tags, const uint8_t* header, const FrameNames& names, size_t nameLength) {
    const struct {
        const char* name;
        platform::Text256* text;
    } fields[] = {{names.title, &tags.title}, {names.artist, &tags.artist}, {names.album, &tags.album}, {names.genre, &tags.genre}};
    for (const auto& candidate : fields) {
        if (sameName(header, candidate.name, nameLength)) return candidate.text;
    }
    return nullptr;
}

// The frames of a whole tag (its header included) in bytes that may be changed in place. A
// frame that gives an empty text leaves its field empty, for the other tag or the file name.
void scanFrames(uint8_t* bytes, size_t count, int version, TrackTags& tags) {
    const uint8_t flags = bytes[5];
    if (version == 2 && (flags & VERSION2_TAG_COMPRESSED)) return;
    // Before version 4 the whole tag after its header is unsynchronised, frame headers too.
    const bool tagUnsynchronised = (flags & TAG_UNSYNCHRONISED) != 0;
    if (tagUnsynchronised && version != 4)
        count = TAG_HEADER_SIZE + resynchronise(bytes + TAG_HEADER_SIZE, count - TAG_HEADER_SIZE,
                                                bytes + TAG_HEADER_SIZE, count - TAG_HEADER_SIZE);

    const bool oldFrames = version == 2;
    const size_t headerSize = oldFrames ? VERSION2_FRAME_HEADER_SIZE : VERSION3_FRAME_HEADER_SIZE;
    const size_t nameLength = oldFrames ? 3 : 4;
    const FrameNames& names = oldFrames ? VERSION2_FRAMES : VERSION3_FRAMES;
    size_t position = firstFramePosition(bytes, count, version);
    while (position < count) {
        // A frame whose header or data would reach past what was read ends the scan.
        if (count - position < headerSize) break;
        const uint8_t* header = bytes + position;
        const size_t size = frameSize(bytes, count, position, version);
        if (size == 0) {
            // An empty frame (an encoder's empty field) is stepped over; zero bytes are padding.
            if (!looksLikeFrameName(header, nameLength)) break;
            position += headerSize;
            continue;
        }
        if (size > count - position - headerSize) break;
        position += headerSize + size;

        platform::Text256* text = fieldOfFrame(tags, header, names, nameLength);
        if (!text) continue;
        const uint8_t* data = header + headerSize;
        size_t dataSize = size;
        bool unsynchronised = false;
        if (version == 4) {
            const uint8_t frameFlags = header[9];
            if (frameFlags & (VERSION4_FRAME_COMPRESSED | VERSION4_FRAME_ENCRYPTED)) continue;
            const size_t extra = ((frameFlags & VERSION4_FRAME_GROUPED) ? 1 : 0) +
                                 ((frameFlags & VERSION4_FRAME_DATA_LENGTH) ? 4 : 0);
            if (extra > dataSize) continue;
            data += extra;
            dataSize -= extra;
            unsynchronised = tagUnsynchronised || (frameFlags & VERSION4_FRAME_UNSYNCHRONISED);
        } else if (version >= 3) {
            const uint8_t frameFlags = header[9];
            if (frameFlags & (VERSION3_FRAME_COMPRESSED | VERSION3_FRAME_ENCRYPTED)) continue;
            if (frameFlags & VERSION3_FRAME_GROUPED) {
                if (dataSize < 1) continue;
                ++data;
                --dataSize;
            }
        }
        uint8_t resynchronised[TEXT_DATA_ROOM];
        if (unsynchronised) {
            dataSize = resynchronise(data, dataSize, resynchronised, TEXT_DATA_ROOM);
            data = resynchronised;
        }
        decodeText(data, dataSize, *text);
    }
}

// A 30-byte field of an ID3v1 tag: up to its first zero, trailing spaces dropped.
void decodeVersion1Field(const uint8_t* bytes, platform::Text256& field) {
    size_t length = 0;
    while (length < VERSION1_FIELD_SIZE && bytes[length] != 0) ++length;
    while (length > 0 && bytes[length - 1] == ' ') --length;
    field.clear();
    for (size_t index = 0; index < length; ++index) field.appendUnit(platform::windows1252ToUtf16(bytes[index]));
}

// Fills the fields still empty from an ID3v1 (or v1.1) tag; false when the bytes hold none.
bool fillFromVersion1(const uint8_t* tail, TrackTags& tags) {
    if (!sameName(tail, "TAG", 3)) return false;
    const struct {
        size_t offset;
        platform::Text256* text;
    } fields[] = {{3, &tags.title}, {33, &tags.artist}, {63, &tags.album}};
    for (const auto& field : fields) {
        if (field.text->isEmpty()) decodeVersion1Field(tail + field.offset, *field.text);
    }
    const uint8_t genre = tail[VERSION1_TAG_SIZE - 1];
    if (tags.genre.isEmpty() && genre < std::size(VERSION1_GENRES)) tags.genre.assign(VERSION1_GENRES[genre]);
    return true;
}

// Whether a text is still wanted from the ID3v1 tag.
bool anyEmpty(const TrackTags& tags) {
    return tags.title.isEmpty() || tags.artist.isEmpty() || tags.album.isEmpty() || tags.genre.isEmpty();
}

// The ID3v2 tag at the file's start: 10 bytes, then the whole tag in one read.
bool readVersion2Tag(const platform::PathText& path, TrackTags& tags) {
    size_t count = 0;
    uint8_t* header = readFilePrefix(path, TAG_HEADER_SIZE, count);
    if (!header) return false;
    int version = tagVersion(header, count);
    size_t wanted = version > 0 ? tagSize(header) + TAG_HEADER_SIZE : 0;
    std::free(header);
    if (version < 2) return false;

    uint8_t* tag = readFilePrefix(path, wanted, count);
    if (!tag) return false;
    // The header read first may have been rewritten since; the scan trusts only this read.
    if (tagVersion(tag, count) == version) scanFrames(tag, count, version, tags);
    std::free(tag);
    return true;
}

}  // namespace

bool scanTrackTags(const uint8_t* bytes, size_t count, TrackTags& tags) {
    beginTrackTags(tags);
    bool found = false;
    int version = tagVersion(bytes, count);
    if (version >= 2) {
        size_t wanted = tagSize(bytes) + TAG_HEADER_SIZE;
        size_t tagCount = count < wanted ? count : wanted;
        // The scan undoes unsynchronisation in place, so it works on a copy.
        auto* copy = static_cast<uint8_t*>(std::malloc(tagCount));
        if (copy) {
            std::memcpy(copy, bytes, tagCount);
            scanFrames(copy, tagCount, version, tags);
            std::free(copy);
        }
        found = true;
    }
    if (anyEmpty(tags) && count >= VERSION1_TAG_SIZE) found = fillFromVersion1(bytes + count - VERSION1_TAG_SIZE, tags) || found;
    completeTrackTags(tags);
    return found;
}

bool readTrackTags(const platform::PathText& path, TrackTags& tags) {
    beginTrackTags(tags);
    bool found = readVersion2Tag(path, tags);
    uint8_t tail[VERSION1_TAG_SIZE];
    if (anyEmpty(tags) && readFileTail(path, tail)) found = fillFromVersion1(tail, tags) || found;
    completeTrackTags(path, tags);
    return found;
}
