// ID3 tags as bytes, for the tests and benchmarks of the tag readers: v2.2, v2.3 and v2.4 tags
// of frames written as told (sizes that lie, flags, padding, extended headers), the texts of
// each encoding, unsynchronisation, and ID3v1 tags.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace id3_bytes {

using Bytes = std::vector<uint8_t>;

inline void appendText(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// `size` as 7 bits a byte, most significant first.
inline Bytes syncsafe(size_t size) {
    return {uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F), uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
}

// A tag header whose size field holds `size` in 7-bit bytes.
inline Bytes tagHeader(int version, size_t size) {
    Bytes bytes{'I', 'D', '3', uint8_t(version), 0, 0};
    Bytes field = syncsafe(size);
    bytes.insert(bytes.end(), field.begin(), field.end());
    return bytes;
}

// How a version 4 frame writes its size: as the standard says, or as a plain number the way
// some taggers did for years.
enum class FrameSizes { Syncsafe, Plain };

inline void appendFrame(Bytes& tag, int version, const std::string& name, const Bytes& data, size_t declaredSize,
                        uint8_t frameFlags, FrameSizes sizes = FrameSizes::Syncsafe) {
    appendText(tag, name);
    if (version == 2) {
        for (int shift = 16; shift >= 0; shift -= 8) tag.push_back(uint8_t(declaredSize >> shift));
    } else {
        if (version == 4 && sizes == FrameSizes::Syncsafe) {
            Bytes field = syncsafe(declaredSize);
            tag.insert(tag.end(), field.begin(), field.end());
        } else {
            for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(uint8_t(declaredSize >> shift));
        }
        tag.push_back(0);
        tag.push_back(frameFlags);
    }
    tag.insert(tag.end(), data.begin(), data.end());
}

struct Frame {
    std::string name;
    Bytes data;
    long declaredSize = -1;  // -1: the data's own size
    uint8_t flags = 0;       // the second flag byte: compression, encryption, data length...
};

// A whole tag: the header's size is what follows it, unless told otherwise.
inline Bytes makeTag(int version, const std::vector<Frame>& frames, long headerSize = -1, size_t padding = 0,
                     uint8_t tagFlags = 0, const Bytes& extendedHeader = {}, FrameSizes sizes = FrameSizes::Syncsafe) {
    Bytes body = extendedHeader;
    for (const Frame& frame : frames) {
        appendFrame(body, version, frame.name, frame.data,
                    frame.declaredSize < 0 ? frame.data.size() : size_t(frame.declaredSize), frame.flags, sizes);
    }
    body.insert(body.end(), padding, 0);
    Bytes tag = tagHeader(version, headerSize < 0 ? body.size() : size_t(headerSize));
    tag[5] = tagFlags;
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// Text frame data of each encoding: 0 (code page 1252), 1 (UTF-16 after the two bytes given
// as its mark), 2 (UTF-16 big-endian) and 3 (UTF-8).
// Not inlined: GCC 12 at -O3 sees a short literal's copy into the vector as an overflow.
[[gnu::noinline]] inline Bytes encodedText(uint8_t encoding, const std::string& text) {
    Bytes data(text.size() + 1, encoding);
    std::copy(text.begin(), text.end(), data.begin() + 1);
    return data;
}

inline Bytes latin(const std::string& text) { return encodedText(0, text); }

enum class ByteOrder { LittleEndian, BigEndian };

inline void appendUtf16(Bytes& data, const std::u16string& text, ByteOrder order) {
    for (char16_t unit : text) {
        uint8_t high = uint8_t(unit >> 8), low = uint8_t(unit);
        data.push_back(order == ByteOrder::BigEndian ? high : low);
        data.push_back(order == ByteOrder::BigEndian ? low : high);
    }
}

inline Bytes utf16Frame(uint8_t firstMark, uint8_t secondMark, const std::u16string& text, ByteOrder order) {
    Bytes data{1, firstMark, secondMark};
    appendUtf16(data, text, order);
    return data;
}

// Encoding 1 with no mark at all: the text's own units right after the encoding byte.
inline Bytes utf16WithoutMark(const std::u16string& text, ByteOrder order) {
    Bytes data{1};
    appendUtf16(data, text, order);
    return data;
}

inline Bytes utf16BigEndian(const std::u16string& text) {
    Bytes data{2};
    appendUtf16(data, text, ByteOrder::BigEndian);
    return data;
}

inline Bytes utf8(const std::string& text) { return encodedText(3, text); }

// Unsynchronised bytes: a zero after every FF, so that no FF is followed by what could start
// a frame sync.
inline Bytes unsynchronised(const Bytes& bytes) {
    Bytes out;
    for (uint8_t byte : bytes) {
        out.push_back(byte);
        if (byte == 0xFF) out.push_back(0);
    }
    return out;
}

// A version 2.2 or 2.3 tag unsynchronised as a whole after its header, the flag set.
inline Bytes unsynchronisedTag(const Bytes& tag) {
    Bytes body = unsynchronised(Bytes(tag.begin() + 10, tag.end()));
    Bytes out = tagHeader(tag[3], body.size());
    out[5] = 0x80;
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// 128 bytes of ID3v1: title, artist, album padded as given (zeros after), the genre byte.
inline Bytes version1Tag(const std::string& title, const std::string& artist, const std::string& album, uint8_t genre,
                         int track = 0) {
    Bytes tag{'T', 'A', 'G'};
    for (const std::string* field : {&title, &artist, &album}) {
        Bytes bytes(30, 0);
        std::copy(field->begin(), field->begin() + long(std::min<size_t>(field->size(), 30)), bytes.begin());
        tag.insert(tag.end(), bytes.begin(), bytes.end());
    }
    appendText(tag, "2001");
    Bytes comment(30, 0);
    if (track) comment[29] = uint8_t(track);  // version 1.1: a zero, then the track
    tag.insert(tag.end(), comment.begin(), comment.end());
    tag.push_back(genre);
    return tag;
}

}  // namespace id3_bytes
