// What the three format decoders share: the source record, reading the file for a library's
// callbacks, and folding a stream's channels into stereo. Only platform/sound/ includes this.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/source.h"

namespace platform::sound {

struct Source {
    SourceKind kind = SourceKind::None;
    FileHandle* file = nullptr;
    int64_t fileSize = -1;
    int64_t position = 0;  // where the library stands in the file
    bool readFailed = false;
    int rate = 0;
    int64_t lengthFrames = 0;
    void* handle = nullptr;  // the library's decoder
    // Decoded stereo frames not yet taken (libFLAC hands out a whole block at a time).
    std::vector<int16_t> pending;
    size_t pendingStart = 0;  // in samples
    bool atEnd = false;
};

// For the libraries' read and seek callbacks: the file at the source's own place.
int64_t readSourceFile(Source& source, void* to, size_t bytes);  // -1 on failure, 0 at the end
bool seekSourceFile(Source& source, int64_t offset);

// Takes up to `frames` frames from the pending ones; answers the count.
int takePending(Source& source, int16_t* to, int frames);
void dropPending(Source& source);

// The front left and right of `channels` channels in a format's order: FLAC and Opus put them
// first; Vorbis puts the centre between them from three channels on (but for four).
void frontPair(SourceKind kind, int channels, int& left, int& right);

bool openFlac(Source& source);
bool openOggFlac(Source& source);  // FLAC in Ogg; read, seek and close as FLAC
int readFlac(Source& source, int16_t* to, int frames);
int64_t seekFlac(Source& source, int64_t frame);
void closeFlac(Source& source);

bool openVorbis(Source& source);
int readVorbis(Source& source, int16_t* to, int frames);
int64_t seekVorbis(Source& source, int64_t frame);
void closeVorbis(Source& source);

bool openOpus(Source& source);
int readOpus(Source& source, int16_t* to, int frames);
int64_t seekOpus(Source& source, int64_t frame);
void closeOpus(Source& source);

}  // namespace platform::sound
