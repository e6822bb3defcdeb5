// Telling the formats apart by their first bytes, and handing each call to its decoder.
#include "platform/sound/source.h"

#include <algorithm>
#include <cstring>

#include "platform/sound/music_kind.h"
#include "platform/sound/source_formats.h"

namespace platform::sound {

namespace {

constexpr size_t SNIFF_BYTES = 64;
constexpr size_t OGG_PAGE_HEADER = 27;  // up to the segment count

// The first packet of an Ogg stream starts after the first page's segment table.
SourceKind oggKind(const uint8_t* bytes, size_t count) {
    if (count < OGG_PAGE_HEADER + 1) return SourceKind::None;
    size_t packet = OGG_PAGE_HEADER + bytes[26];
    auto startsWith = [&](const char* magic) {
        size_t length = std::strlen(magic);
        return packet + length <= count && std::memcmp(bytes + packet, magic, length) == 0;
    };
    if (startsWith("\x01vorbis")) return SourceKind::Vorbis;
    if (startsWith("OpusHead")) return SourceKind::Opus;
    return SourceKind::None;
}

}  // namespace

SourceKind sniffSource(FileHandle* file) {
    uint8_t bytes[SNIFF_BYTES + 255] = {};
    if (!seekFile(file, 0)) return SourceKind::None;
    int64_t got = readFile(file, bytes, sizeof bytes);
    seekFile(file, 0);
    if (got < 4) return SourceKind::None;
    const MusicKind music = sniffMusicKind(bytes, size_t(got));
    if (music == MusicKind::Flac) return SourceKind::Flac;
    if (music == MusicKind::OggFlac) return SourceKind::OggFlac;
    if (std::memcmp(bytes, "OggS", 4) == 0) return oggKind(bytes, size_t(got));
    return SourceKind::None;
}

Source* openSource(SourceKind kind, FileHandle* file, bool& readFailed) {
    readFailed = false;
    auto* source = new Source;
    source->kind = kind;
    source->file = file;
    source->fileSize = fileSize(file);
    bool opened = false;
    if (seekFile(file, 0)) {
        switch (kind) {
            case SourceKind::Flac: opened = openFlac(*source); break;
            case SourceKind::OggFlac: opened = openOggFlac(*source); break;
            case SourceKind::Vorbis: opened = openVorbis(*source); break;
            case SourceKind::Opus: opened = openOpus(*source); break;
            case SourceKind::None: break;
        }
    }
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
    switch (source->kind) {
        case SourceKind::Flac: case SourceKind::OggFlac: closeFlac(*source); break;
        case SourceKind::Vorbis: closeVorbis(*source); break;
        case SourceKind::Opus: closeOpus(*source); break;
        case SourceKind::None: break;
    }
    delete source;
}

int sourceRate(const Source* source) { return source->rate; }
int64_t sourceLengthFrames(const Source* source) { return source->lengthFrames; }
bool sourceReadFailed(const Source* source) { return source->readFailed; }

int readSourceFrames(Source* source, int16_t* to, int frames) {
    if (frames <= 0 || source->readFailed) return 0;
    switch (source->kind) {
        case SourceKind::Flac: case SourceKind::OggFlac: return readFlac(*source, to, frames);
        case SourceKind::Vorbis: return readVorbis(*source, to, frames);
        case SourceKind::Opus: return readOpus(*source, to, frames);
        case SourceKind::None: break;
    }
    return 0;
}

int64_t seekSource(Source* source, int64_t frame) {
    if (frame < 0) return -1;
    source->readFailed = false;
    dropPending(*source);
    source->atEnd = false;
    switch (source->kind) {
        case SourceKind::Flac: case SourceKind::OggFlac: return seekFlac(*source, frame);
        case SourceKind::Vorbis: return seekVorbis(*source, frame);
        case SourceKind::Opus: return seekOpus(*source, frame);
        case SourceKind::None: break;
    }
    return -1;
}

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
    if (offset < 0 || (source.fileSize >= 0 && offset > source.fileSize)) return false;
    source.position = offset;
    return true;
}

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

void frontPair(SourceKind kind, int channels, int& left, int& right) {
    left = 0;
    right = channels > 1 ? 1 : 0;
    if (kind == SourceKind::Vorbis && channels >= 3 && channels != 4) right = 2;
}

}  // namespace platform::sound
