// The formats' markers. FLAC starts "fLaC"; an Ogg stream's kind is the marker of its first
// packet; MP4 has an "ftyp" box first; WAV and AIFF are RIFF and IFF forms.
#include "platform/sound/music_kind.h"

#include <cstring>

namespace platform::sound {

namespace {

constexpr size_t OGG_PAGE_HEADER = 27;  // up to the segment count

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

}  // namespace

MusicKind sniffMusicKind(const uint8_t* bytes, size_t count) {
    if (hasAt(bytes, count, 0, "fLaC")) return MusicKind::Flac;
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
