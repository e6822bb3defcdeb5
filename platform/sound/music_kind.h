// What kind of music a file holds, told from its first bytes: the one place that knows the
// formats' markers, for the decoders and for the tag readers alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"

namespace platform::sound {

// Mp3 stands for anything without another format's marker: the MP3 decoder is the last try,
// as MP3 files may begin with an ID3 tag, a frame or bytes of no format at all.
enum class MusicKind { Mp3, Flac, OggFlac, OggVorbis, Opus, Mp4, Wav, Aiff };

// How many of a file's first bytes sniffMusicKind needs to tell every kind apart.
constexpr size_t MUSIC_KIND_SNIFF_BYTES = 27 + 255 + 8;

// The kind that the first `count` bytes of a file say it is; fewer bytes than
// MUSIC_KIND_SNIFF_BYTES are fine for a short file.
MusicKind sniffMusicKind(const uint8_t* bytes, size_t count);
// The same for an open file, read from its start; leaves the file's place at its start.
MusicKind sniffMusicKind(FileHandle* file);

// The file endings that name music, in lower case (".mp3", ".flac", ...): a file so named is
// listed and played, whatever kind its bytes then say it holds. Made of the formats' rows
// (source.cpp), so that a new kind is one row.
std::span<const std::u16string_view> musicEndings();

}  // namespace platform::sound
