// One row for each kind of music file that has a tag reader; the rest get the file's name.
#include "playback/track_tags.h"

#include "platform/files.h"
#include "playback/container_tags.h"
#include "playback/id3.h"
#include "playback/vorbis_comments.h"

namespace {

using platform::sound::MusicKind;

// How one kind's tags are read, from a file and from its bytes in memory.
struct TagReader {
    MusicKind kind;
    bool (*readFile)(const platform::PathText& path, MusicKind kind, TrackTags& tags);
    bool (*scanBytes)(const uint8_t* bytes, size_t count, MusicKind kind, TrackTags& tags);
};

bool readId3File(const platform::PathText& path, MusicKind, TrackTags& tags) { return readTrackTags(path, tags); }
bool scanId3Bytes(const uint8_t* bytes, size_t count, MusicKind, TrackTags& tags) {
    return scanTrackTags(bytes, count, tags);
}

constexpr TagReader TAG_READERS[] = {
    {MusicKind::Mp3, readId3File, scanId3Bytes},
    {MusicKind::Flac, readCommentTags, scanCommentTags},
    {MusicKind::OggVorbis, readCommentTags, scanCommentTags},
    {MusicKind::OggFlac, readCommentTags, scanCommentTags},
    {MusicKind::Opus, readCommentTags, scanCommentTags},
    {MusicKind::Mp4, readContainerTrackTags, nullptr},
    {MusicKind::Wav, readContainerTrackTags, nullptr},
    {MusicKind::Aiff, readContainerTrackTags, nullptr},
};

const TagReader* readerOf(MusicKind kind) {
    for (const TagReader& reader : TAG_READERS) {
        if (reader.kind == kind) return &reader;
    }
    return nullptr;
}

void completeText(platform::Text256& text) {
    if (text.isEmpty()) text.assign(UNKNOWN_TAG_TEXT);
}

}  // namespace

bool readTagsOfFile(const platform::PathText& path, TrackTags& tags) {
    const TagReader* reader = nullptr;
    if (platform::FileHandle* file = platform::openFileForReading(path.view())) {
        reader = readerOf(platform::sound::sniffMusicKind(file));
        platform::closeFile(file);
    }
    if (reader) return reader->readFile(path, reader->kind, tags);
    beginTrackTags(tags);
    completeTrackTags(path, tags);
    return false;
}

bool scanTagsOfFile(const uint8_t* bytes, size_t count, TrackTags& tags) {
    const TagReader* reader = readerOf(platform::sound::sniffMusicKind(bytes, count));
    if (reader && reader->scanBytes) return reader->scanBytes(bytes, count, reader->kind, tags);
    beginTrackTags(tags);
    completeTrackTags(tags);
    return false;
}

void beginTrackTags(TrackTags& tags) {
    tags.title.clear();
    tags.artist.clear();
    tags.album.clear();
    tags.genre.clear();
}

void completeTrackTags(TrackTags& tags) {
    completeText(tags.title);
    completeText(tags.artist);
    completeText(tags.album);
    completeText(tags.genre);
}

void completeTrackTags(const platform::PathText& path, TrackTags& tags) {
    if (tags.title.isEmpty()) titleFromFileName(path, tags.title);
    completeTrackTags(tags);
}

void titleFromFileName(const platform::PathText& path, platform::Text256& title) {
    std::u16string_view name = path.view();
    const size_t separator = name.rfind(platform::PATH_SEPARATOR);
    if (separator != std::u16string_view::npos) name.remove_prefix(separator + 1);
    name.remove_suffix(size_t(platform::musicEndingLength(name)));
    title.assign(name);
}
