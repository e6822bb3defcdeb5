// Every music format behind one table: a source decodes one kind of file into 16-bit stereo
// frames at the stream's own rate, with its exact length and seeks to the sample, reading
// through the platform's file layer so that read faults reach us. The decoder thread
// (decoder.cpp) asks nothing else of a format and never asks which one it holds. Only
// platform/sound/ includes this.
//
// Adding a format: one file defining its SourceFormat, its line in source_formats.h, its row
// in source.cpp's table (with the file endings that name it) and its marker in sniffMusicKind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sound/container_tags.h"
#include "platform/sound/music_kind.h"

namespace platform::sound {

struct Source;

struct SourceFormat {
    // Reads the file's headers from its start: sets `rate` (0 or false: not this format, or
    // broken; `readFailed` tells a failed read) and `lengthFrames` (0 when the headers don't
    // tell). Cleans up after itself when it fails.
    bool (*open)(Source& source);
    // Up to `frames` frames into `to`; fewer only at the end of the stream or on a failed read.
    int (*read)(Source& source, int16_t* to, int frames);
    // Goes to source frame `frame`; answers the frame reached, -1 when it can't (past the end,
    // a broken stream, a failed read).
    int64_t (*seek)(Source& source, int64_t frame);
    void (*close)(Source& source);
    // Optional: measures the file on a thread of its own with a handle of its own (MP3, whose
    // headers may not tell the length); answers the exact length found, -1 for none. The open
    // source decodes on meanwhile.
    int64_t (*measure)(Source& source, FileHandle* file);
    // Optional: the tags the container holds, for the formats whose tags are read here; the
    // source is not open, only its kind, file and size are set.
    bool (*readTags)(Source& source, ContainerTags& tags);
};

struct Source {
    MusicKind kind = MusicKind::Mp3;
    const SourceFormat* format = nullptr;
    FileHandle* file = nullptr;
    int64_t fileSize = -1;
    int64_t position = 0;  // where the library stands in the file
    bool readFailed = false;
    int rate = 0;
    int64_t lengthFrames = 0;
    void* handle = nullptr;  // the format's own decoder state
    // Decoded stereo frames not yet taken (a library that hands out a whole block at a time).
    std::vector<int16_t> pending;
    size_t pendingStart = 0;  // in samples
    bool atEnd = false;

    // The background measuring (decoder.cpp runs it; the format may wait on it).
    std::mutex measureLock;
    std::condition_variable measureProgress;  // notified with anything the measure hands over
    std::atomic<bool> measureFinished{false};
    std::atomic<bool> cancelled{false};  // the stream closes: give up
    // The decoder played the file to its end and counted what was there; a measure that ends
    // later must not undo that (guarded by measureLock).
    bool lengthCounted = false;
};

// Open, with the format of the file's kind (the MP3 decoder for a kind that has no source of its
// own), on a file that stays the caller's and must outlive the source. Null when the stream is
// broken, unsupported or can't be read (then `readFailed` tells a failed read).
Source* openSource(MusicKind kind, FileHandle* file, bool& readFailed);
void closeSource(Source* source);
// 0 at the end of the stream or when it can't go on; a failed read is told by readFailed.
int readSourceFrames(Source* source, int16_t* to, int frames);
int64_t seekSource(Source* source, int64_t frame);
bool sourceMeasures(const Source* source);
int64_t measureSource(Source* source, FileHandle* file);

// For the formats' library callbacks: the file at the source's own place.
int64_t readSourceFile(Source& source, void* to, size_t bytes);  // -1 on failure, 0 at the end
bool seekSourceFile(Source& source, int64_t offset);
// Takes up to `frames` frames from the pending ones; answers the count.
int takePending(Source& source, int16_t* to, int frames);
void dropPending(Source& source);
// The front left and right of `channels` channels in a format's order: FLAC and Opus put them
// first; Vorbis puts the centre between them from three channels on (but for four).
void frontPair(MusicKind kind, int channels, int& left, int& right);

// decoder.cpp: a measure waits here before it reads the file, while tests hold measuring.
void waitWhileMeasuringHeld(const Source& source);

}  // namespace platform::sound
