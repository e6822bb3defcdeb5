// The formats, one SourceFormat each, defined in their own files; source.cpp's table picks one
// by the file's kind. Only source.cpp and the formats themselves include this.
#pragma once

#include "platform/sound/source.h"

namespace platform::sound {

extern const SourceFormat MP3_FORMAT;       // mp3_source.cpp, libmpg123
extern const SourceFormat FLAC_FORMAT;      // flac_source.cpp, libFLAC
extern const SourceFormat OGG_FLAC_FORMAT;  // flac_source.cpp, libFLAC's Ogg decoder
extern const SourceFormat VORBIS_FORMAT;    // vorbis_source.cpp, libvorbisfile
extern const SourceFormat OPUS_FORMAT;      // opus_source.cpp, libopusfile
extern const SourceFormat FFMPEG_FORMAT;    // ffmpeg_source.cpp, libavformat and libavcodec: MP4, WAV, AIFF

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
