// The tags that a container holds in its own metadata (MP4's atoms, WAV's and AIFF's chunks or
// an ID3 chunk inside them), as the demuxer reads them.
#pragma once

#include <string>

namespace platform::sound {

// UTF-8 as the file holds it (the caller cuts and fills in what is missing); empty where absent.
struct ContainerTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::string albumArtist;
};

// The container tags of the host file; false when the file can't be read or its kind keeps its
// tags elsewhere (MP3's ID3, the Vorbis comments of FLAC, Ogg and Opus).
bool readContainerTags(const std::string& hostPath, ContainerTags& tags);

}  // namespace platform::sound
