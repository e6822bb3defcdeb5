// The formats' markers. FLAC starts "fLaC", or at a frame when its stream was cut from the
// middle of another; an Ogg stream's kind is the marker of its first packet; MP4 has an "ftyp"
// box first; WAV and AIFF are RIFF and IFF forms.
#include "platform/sound/music_kind.h"

#include <cstring>

namespace platform::sound {

namespace {

constexpr size_t OGG_PAGE_HEADER = 27;  // up to the segment count
constexpr uint8_t FLAC_CRC8_POLYNOMIAL = 0x07;  // x^8 + x^2 + x + 1

bool hasAt(const uint8_t* bytes, size_t count, size_t offset, const char* marker) {
    const size_t length = std::strlen(marker);
    return offset + length <= count && std::memcmp(bytes + offset, marker, length) == 0;
}

// The first packet of an Ogg stream starts after the first page's segment table.
MusicKind oggKind(const uint8_t* bytes, size_t count) {
    if (count < OGG_PAGE_HEADER + 1) return MusicKind::Mp3;
    const size_t packet = OGG_PAGE_HEADER + bytes[26];
    if (hasAt(bytes, count, packet, "\x01vorbis")) return MusicKind::OggVorbis;
    if (hasAt(bytes, count, packet, "OpusHead")) return MusicKind::Opus;
    if (hasAt(bytes, count, packet, "\x7f" "FLAC")) return MusicKind::OggFlac;
    return MusicKind::Mp3;
}

// A FLAC frame header: 14 sync bits 0x3FFE, a reserved 0 and the blocking bit (0xFFF8 or
// 0xFFF9, which as an MPEG header would have the reserved layer 00); codes of the block size,
// rate, channels and depth; the frame's number in UTF-8's form; the block size and rate when
// the codes say they follow; then the CRC-8 of all of it.
bool isFlacFrame(const uint8_t* bytes, size_t count) {
    if (count < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8) return false;
    const int blockSizeCode = bytes[2] >> 4;
    const int rateCode = bytes[2] & 15;
    const int channelCode = bytes[3] >> 4;
    const int depthCode = (bytes[3] >> 1) & 7;
    if (blockSizeCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3 || (bytes[3] & 1) != 0) return false;
    // The number's first byte has as many leading ones as the number has bytes (none for one
    // byte, never one), each byte after it is 10xxxxxx.
    int ones = 0;
    while (ones < 8 && ((bytes[4] << ones) & 0x80) != 0) ++ones;
    if (ones == 1 || ones == 8) return false;
    size_t length = 4 + size_t(ones == 0 ? 1 : ones);
    if (length > count) return false;
    for (size_t at = 5; at < length; ++at)
        if ((bytes[at] & 0xC0) != 0x80) return false;
    length += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
    length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (length >= count) return false;
    uint8_t crc = 0;
    for (size_t at = 0; at < length; ++at) {
        crc ^= bytes[at];
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ FLAC_CRC8_POLYNOMIAL : crc << 1);
    }
    return crc == bytes[length];
}

}  // namespace

MusicKind sniffMusicKind(const uint8_t* bytes, size_t count) {
    if (hasAt(bytes, count, 0, "fLaC") || isFlacFrame(bytes, count)) return MusicKind::Flac;
    if (hasAt(bytes, count, 0, "OggS")) return oggKind(bytes, count);
    if (hasAt(bytes, count, 4, "ftyp")) return MusicKind::Mp4;
    if (hasAt(bytes, count, 0, "RIFF") && hasAt(bytes, count, 8, "WAVE")) return MusicKind::Wav;
    if (hasAt(bytes, count, 0, "FORM") && (hasAt(bytes, count, 8, "AIFF") || hasAt(bytes, count, 8, "AIFC")))
        return MusicKind::Aiff;
    return MusicKind::Mp3;
}

MusicKind sniffMusicKind(FileHandle* file) {
    uint8_t bytes[MUSIC_KIND_SNIFF_BYTES] = {};
    if (!seekFile(file, 0)) return MusicKind::Mp3;
    const int64_t got = readFile(file, bytes, sizeof bytes);
    seekFile(file, 0);
    return sniffMusicKind(bytes, got > 0 ? size_t(got) : 0);
}

}  // namespace platform::sound
