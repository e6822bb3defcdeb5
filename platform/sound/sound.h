// The sound library: a mixer of 48 channels playing streams decoded from music files.
//
// Streams are named by 8-bit storage paths ("\Music\a.mp3" in UTF-8). A decoder thread owns
// each stream's decoder and fills a ring buffer; the output device only mixes. Calls are made
// from the program's thread; the end callback comes on the library's own thread.
#pragma once

#include <cstdint>

struct SoundStream;  // an open stream; opaque

// Called once when a stream has played to its end; answers what the caller gives back.
using SoundEndCallback = int (*)(SoundStream* stream, void* userData);

// Error codes of FSOUND_GetError; their texts are the program's (soundErrorText).
enum SoundError : int {
    SOUND_ERROR_NONE = 0,
    SOUND_ERROR_BUSY = 1,
    SOUND_ERROR_NOT_STARTED = 2,
    SOUND_ERROR_OUTPUT_DEVICE = 3,
    SOUND_ERROR_DEVICE_IN_USE = 4,
    SOUND_ERROR_PLAY = 5,
    SOUND_ERROR_OUTPUT_FORMAT = 6,
    SOUND_ERROR_COOPERATIVE_LEVEL = 7,
    SOUND_ERROR_HARDWARE_BUFFER = 8,
    SOUND_ERROR_FILE_NOT_FOUND = 9,
    SOUND_ERROR_FILE_FORMAT = 10,
    SOUND_ERROR_FILE_BAD = 11,
    SOUND_ERROR_MEMORY = 12,
    SOUND_ERROR_VERSION = 13,
    SOUND_ERROR_INVALID_PARAMETER = 14,
    SOUND_ERROR_NO_EAX = 15,
    SOUND_ERROR_CHANNEL_ALLOCATION = 16,
    SOUND_ERROR_RECORDING = 17,
    SOUND_ERROR_CODEC = 18,
};

constexpr int SOUND_FREE_CHANNEL = -1;  // FSOUND_Stream_Play: any free channel

// The output latency in milliseconds (1 to 5000); before FSOUND_Init.
signed char FSOUND_SetBufferSize(int milliseconds);
// Opens the output; the device runs at its own rate and the library resamples (the mixing rate
// asked is never imposed on the music; flags are ignored). Non-zero when ready; zero with
// SOUND_ERROR_OUTPUT_DEVICE when there is no audio device, SOUND_ERROR_BUSY once started.
// The library is never shut down.
signed char FSOUND_Init(int mixRate, int maxChannels, unsigned int flags);
int FSOUND_GetError();  // the last failure's code; a success leaves it

// Null (and an error code) when the file is missing (FILE_NOT_FOUND), of no kind
// the library decodes or empty (FILE_FORMAT) or unreadable (FILE_BAD). Decoding ahead starts at once. Mode, offset and
// length are ignored: a stream plays once, from its start.
SoundStream* FSOUND_Stream_Open(const char* path8, unsigned int mode, int offset, int length);
constexpr unsigned int STREAM_OPEN_MODE = 8497;  // the mode the player opens its streams with
signed char FSOUND_Stream_SetEndCallback(SoundStream* stream, SoundEndCallback callback, void* userData);
// Exact from the open. MP3: the LAME tag's length where the file holds all its frames, else
// the frames the headers count (a truncated file's, what is there); a stream whose headers stop
// short of its end (junk in the middle) gets its length refined once the file has been measured
// in the background, and a free-format one, estimated from the size at first, too. The other
// kinds: from their own headers.
int FSOUND_Stream_GetLengthMs(SoundStream* stream);
// Starts the stream on a free channel from its present time; answers the channel, -1 on failure.
// A channel keeps its volume from one stream to the next (255 at start). A stream standing at
// its end ends again at once. Once a stream ends its channel is free.
int FSOUND_Stream_Play(int channel, SoundStream* stream);
int FSOUND_Stream_GetTime(SoundStream* stream);  // ms mixed out so far; the length at the end
signed char FSOUND_Stream_SetTime(SoundStream* stream, int milliseconds);  // playing or stopped
signed char FSOUND_Stream_Stop(SoundStream* stream);   // a stopped stream plays on from where it stands
signed char FSOUND_Stream_Close(SoundStream* stream);  // after stop; no callback comes afterwards
signed char FSOUND_SetVolume(int channel, int volume);   // 0 to 255, clamped
// Non-zero once a read has failed under a stream (it then stays silent where it stands, and
// no end comes) until that stream is closed.
signed char FSOUND_File_HasFatalErrorOccurred();

namespace platform::sound {
// Queues `next` (open, not playing) to start on `current`'s channel, with its volume, on the
// very frame after current's last, so that the join is the two decodes back to back whoever
// answers the end; current's end callback still comes. Null takes the queued one back (it
// may have started already: then it plays). False when current is null or not open.
signed char playAfter(SoundStream* current, SoundStream* next);
// FSOUND_Stream_Stop for a cut by hand: what was about to play fades out over a few ms instead
// of stopping mid-wave, and the next stream started fades in (no click either side).
signed char stopWithFade(SoundStream* stream);
// The platform's click: plays mono 8-bit or 16-bit PCM at its own rate, mixed with the music.
// False when the output isn't open.
bool playEffect(const uint8_t* pcm, int byteCount, int rate, int bitsPerSample);
}  // namespace platform::sound
