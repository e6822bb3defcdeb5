// The formats beside MP3: FLAC, Ogg Vorbis and Opus, each decoded by its own reference library
// reading through the platform's file layer (so that read faults reach us). A source gives
// 16-bit stereo frames at the stream's own rate, its exact length from the stream's headers,
// and seeks to the sample. Gapless by each format's rules: FLAC and Vorbis give exactly the
// samples that were encoded, Opus drops its pre-skip and its end trimming. Only decoder.cpp
// uses these.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace platform::sound {

enum class SourceKind { None, Flac, OggFlac, Vorbis, Opus };

// What the file's first bytes say it is: FLAC ("fLaC" or a frame), or an Ogg stream whose
// first packet is a FLAC, Vorbis or Opus header. None for anything else, which is left to the MP3 decoder. Leaves
// the file's place at its start.
SourceKind sniffSource(FileHandle* file);

struct Source;
// A decoder on the file, which stays the caller's and must outlive the source. Null when the
// stream is broken, unsupported or can't be read (then `readFailed` tells a failed read).
Source* openSource(SourceKind kind, FileHandle* file, bool& readFailed);
void closeSource(Source* source);

int sourceRate(const Source* source);
int64_t sourceLengthFrames(const Source* source);  // 0 when the headers don't tell
// Up to `frames` stereo frames into `to` (2 samples a frame); 0 at the end of the stream or
// when it can't go on. A failed read of the file is told by sourceReadFailed.
int readSourceFrames(Source* source, int16_t* to, int frames);
// Goes to source frame `frame`; answers the frame reached, -1 when it can't (past the end, a
// broken stream, a failed read).
int64_t seekSource(Source* source, int64_t frame);
bool sourceReadFailed(const Source* source);

}  // namespace platform::sound
