// The table of formats: one row for each kind, with the file endings that name it, and the
// calls that hand each operation to the row's format.
#include "platform/sound/source.h"

#include <algorithm>
#include <cstring>

#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

// Rows with fewer endings leave the rest as empty views, which musicEndings skips.
constexpr int MOST_ENDINGS = 2;

struct FormatRow {
    MusicKind kind;
    const SourceFormat* format;
    std::u16string_view endings[MOST_ENDINGS];
};

// A kind without a row here goes to the MP3 decoder, as anything unknown does. Ogg FLAC shares
// its ending with Ogg Vorbis.
const FormatRow FORMATS[] = {
    {MusicKind::Mp3, &MP3_FORMAT, {u".mp3"}},
    {MusicKind::Flac, &FLAC_FORMAT, {u".flac"}},
    {MusicKind::OggFlac, &OGG_FLAC_FORMAT, {}},
    {MusicKind::OggVorbis, &VORBIS_FORMAT, {u".ogg", u".oga"}},
    {MusicKind::Opus, &OPUS_FORMAT, {u".opus"}},
    {MusicKind::Mp4, &FFMPEG_FORMAT, {u".m4a", u".m4b"}},
    {MusicKind::Wav, &FFMPEG_FORMAT, {u".wav"}},
    {MusicKind::Aiff, &FFMPEG_FORMAT, {u".aif", u".aiff"}},
};

const SourceFormat& formatOf(MusicKind kind) {
    for (const FormatRow& row : FORMATS)
        if (row.kind == kind) return *row.format;
    return MP3_FORMAT;
}

}  // namespace

// The list is built on the first call and never changed afterwards, so the returned span stays
// valid between calls.
std::span<const std::u16string_view> musicEndings() {
    static const std::vector<std::u16string_view> endings = [] {
        std::vector<std::u16string_view> all;
        for (const FormatRow& row : FORMATS)
            for (std::u16string_view ending : row.endings)
                if (!ending.empty()) all.push_back(ending);
        return all;
    }();
    return endings;
}

// The caller owns the returned source and releases it with closeSource, which leaves the file
// open.
Source* openSource(MusicKind kind, FileHandle* file, bool& readFailed) {
    readFailed = false;
    auto* source = new Source;
    source->kind = kind;
    source->format = &formatOf(kind);
    source->file = file;
    source->fileSize = fileSize(file);
    const bool opened = seekFile(file, 0) && source->format->open(*source);
    // A format that opened but gave no positive rate still holds decoder state, so it goes through
    // closeSource; one that failed has cleaned up after itself and only the record is deleted. The
    // flag is copied out first because both paths free the source.
    if (!opened || source->rate <= 0) {
        readFailed = source->readFailed;
        if (opened) closeSource(source);
        else delete source;
        return nullptr;
    }
    return source;
}

void closeSource(Source* source) {
    if (!source) return;
    source->format->close(*source);
    delete source;
}

int readSourceFrames(Source* source, int16_t* to, int frames) {
    if (frames <= 0 || source->readFailed) return 0;
    return source->format->read(*source, to, frames);
}

// A negative frame is refused before anything changes. Otherwise the failure flag, which makes
// readSourceFrames answer 0, and the frames left from the old place are cleared before the format
// moves.
int64_t seekSource(Source* source, int64_t frame) {
    if (frame < 0) return -1;
    source->readFailed = false;
    dropPending(*source);
    source->atEnd = false;
    return source->format->seek(*source, frame);
}

bool sourceMeasures(const Source* source) { return source->format->measure != nullptr; }

// Call only when sourceMeasures answers true: the pointer is null for formats that don't measure.
int64_t measureSource(Source* source, FileHandle* file) { return source->format->measure(*source, file); }

bool readContainerTags(const std::string& hostPath, ContainerTags& tags) {
    FileHandle* file = openHostFileForReading(hostPath);
    if (!file) return false;
    // This source is never opened, so there is no decoder state to close, only the file.
    Source source;
    source.kind = sniffMusicKind(file);
    source.file = file;
    source.fileSize = fileSize(file);
    const SourceFormat& format = formatOf(source.kind);
    const bool read = format.readTags && seekFile(file, 0) && format.readTags(source, tags);
    closeFile(file);
    return read;
}

// Seeks before every read, so source.position alone decides where the bytes come from; a failure
// leaves it unmoved.
int64_t readSourceFile(Source& source, void* to, size_t bytes) {
    if (!seekFile(source.file, source.position)) {
        source.readFailed = true;
        return -1;
    }
    int64_t got = readFile(source.file, to, bytes);
    if (got < 0) {
        source.readFailed = true;
        return -1;
    }
    source.position += got;
    return got;
}

bool seekSourceFile(Source& source, int64_t offset) {
    // A negative fileSize means unknown and lifts the upper bound. The offset may equal the size,
    // where the next read finds the end.
    if (offset < 0 || (source.fileSize >= 0 && offset > source.fileSize)) return false;
    source.position = offset;
    return true;
}

// With 10 samples pending and pendingStart 4, 3 frames remain: asking for 2 copies 4 samples and
// moves the start to 8; asking for 2 more gives 1 and empties the buffer. `frames` must not be
// negative, as size_t would make it huge.
int takePending(Source& source, int16_t* to, int frames) {
    size_t available = (source.pending.size() - source.pendingStart) / 2;
    size_t count = std::min(available, size_t(frames));
    // An empty vector's data() may be null, which memcpy must not get even for no bytes.
    if (count > 0) std::memcpy(to, source.pending.data() + source.pendingStart, count * 2 * sizeof(int16_t));
    source.pendingStart += count * 2;
    if (source.pendingStart == source.pending.size()) dropPending(source);
    return int(count);
}

void dropPending(Source& source) {
    source.pending.clear();
    source.pendingStart = 0;
}

// Mono gives 0 and 0, so both sides play the same channel. Six channels give 0 and 2 in Ogg
// Vorbis, 0 and 1 elsewhere.
void frontPair(MusicKind kind, int channels, int& left, int& right) {
    left = 0;
    right = channels > 1 ? 1 : 0;
    if (kind == MusicKind::OggVorbis && channels >= 3 && channels != 4) right = 2;
}

}  // namespace platform::sound
