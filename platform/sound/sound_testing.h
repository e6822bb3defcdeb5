// What tests and benchmarks ask of the sound library beside its calls: counters and states the
// library keeps anyway, and switches that slow or narrow its background work.
#pragma once

#include <cstdint>

#include "platform/sound/sound.h"

namespace platform::sound {

// The stream's channel volume as the mixer holds it, -1 when not playing.
int channelVolume(int channel);
bool isStreamPlaying(SoundStream* stream);
// The background measuring of the file (its exact length and seek index) is over, whether it
// succeeded or not; at once for a format whose headers tell its length.
bool isStreamMeasured(SoundStream* stream);
// The stream's buffer is full, so its decoder stands still a whole buffer ahead of what the
// mixer takes next.
bool isStreamBufferFull(SoundStream* stream);
// MP3 streams opened from now on seek with the quick index of frame headers alone (no decoder
// scan, so no refined length either).
void useQuickSeekIndexOnly(bool only);
// While held, the background measuring of every open stream waits before it reads the file
// (the length stays the one found at open); released, it goes on.
void holdBackgroundMeasuring(bool held);
// Whether the quick index of the MP3 file agrees frame for frame with the decoder's own scan:
// 0 when it does, 1 when not, -1 when the file can't be decoded.
int quickSeekIndexDisagreement(const char* path8);
// End callbacks raised by the mixer so far, and those delivered (the callback has returned) or
// dropped with their closed stream. Once the two agree, no callback is on its way.
uint64_t endCallbacksRaised();
uint64_t endCallbacksDelivered();
// libavformat is looked for under this soname when FFmpeg is first loaded (so before the
// process opens its first MP4, WAV or AIFF file): a name that is nowhere stands for a machine
// without FFmpeg.
void lookForFfmpegFormatLibraryAs(const char* soname);

}  // namespace platform::sound
