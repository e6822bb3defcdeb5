/*
 * Decodes the UTF-8 tags of a container file into the caller's fields, between the same begin and
 * complete steps as the MP3 reader.
 */
#include "playback/container_tags.h"

#include "platform/files.h"
#include "platform/sound/container_tags.h"

bool readContainerTrackTags(const platform::PathText& path, platform::sound::MusicKind, TrackTags& tags) {
    beginTrackTags(tags);
    platform::sound::ContainerTags read;
    const bool found = platform::sound::readContainerTags(platform::hostPathOf(path.view()), read);
    if (found) {
        platform::decodeUtf8Text(read.title, tags.title);
        // Only a zero-length artist gives way; a single space still keeps the album artist out.
        platform::decodeUtf8Text(read.artist.empty() ? read.albumArtist : read.artist, tags.artist);
        platform::decodeUtf8Text(read.album, tags.album);
        platform::decodeUtf8Text(read.genre, tags.genre);
    }
    // Outside the branch, so a failed read gets its title too.
    completeTrackTags(path, tags);
    return found;
}
