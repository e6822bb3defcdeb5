// What the parts of the sound library share: the stream record, its ring of decoded chunks
// and the library's state. Only platform/sound/ includes this.
//
// Threads: the program's thread calls the FSOUND functions; one decoder thread per stream
// owns its format's decoder and fills the stream's ring (and, for a format that asks for it, a
// short-lived scanner thread measures the file and builds a seek index); the output device's thread mixes; one callback
// thread delivers end-of-stream callbacks. The device thread never takes a lock that another
// thread holds for more than a few instructions.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/sound.h"

namespace platform::sound {

constexpr int CHANNEL_COUNT = 48;
constexpr int CHUNK_FRAMES = 1024;
constexpr int CHUNK_COUNT = 48;  // about a second decoded ahead at 48 kHz
constexpr int EFFECT_SLOTS = 8;
constexpr int TAIL_SLOTS = 4;
// A cut fades over this long, and a volume change ramps over it.
constexpr int FADE_MILLISECONDS = 4;
constexpr int MAX_FADE_FRAMES = 1024;
// A mixer waiting for a decoder (on a clocked output) wakes when this many chunks are ready,
// or the decoder has gone idle.
constexpr uint32_t CLOCKED_BATCH_CHUNKS = 12;

// A block of decoded frames at the stream's output rate (`rate`, the device's when it plays).
// `epoch` tells chunks decoded before a seek from those after it; time
// `seekBase + (deviceIndex + k) * sourceRate / rate` (source frames) is heard when frame k is
// mixed.
struct Chunk {
    int16_t samples[CHUNK_FRAMES * 2];
    int frames = 0;
    uint32_t epoch = 0;
    int64_t seekBase = 0;
    int64_t deviceIndex = 0;
    int rate = 0;
    bool last = false;  // the stream ends after this chunk
};

// Single producer (the decoder), single consumer (the mixer).
struct ChunkRing {
    Chunk chunks[CHUNK_COUNT];
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> consumed{0};
};

struct Decoder;  // decoder.cpp

}  // namespace platform::sound

struct SoundStream {
    std::string hostPath;
    int sourceRate = 0;
    // The rate it is decoded to: its own unless the device runs at another (set by the
    // program's thread, taken by the decoder at a seek).
    std::atomic<int> outputRate{0};
    std::atomic<int64_t> lengthFrames{0};  // source frames; refined once the file is measured
    platform::sound::ChunkRing ring;
    platform::sound::Decoder* decoder = nullptr;

    // Set by the program's thread, read by the decoder and the mixer.
    std::atomic<uint32_t> epoch{0};
    std::atomic<int64_t> seekTarget{0};
    // The decoder sleeps on this counter; anyone who gives it work bumps it.
    std::atomic<uint32_t> wake{0};
    std::atomic<bool> decoderSleeping{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> stalled{false};  // a read failed: nothing more comes until a seek succeeds

    // Guarded by positionLock (held for a few instructions by the mixer and the program).
    std::mutex positionLock;
    // Heard so far: heardBase source frames (where the last seek landed), then heardDevice
    // frames at heardRate (the device's when they were mixed). Kept apart so that the time in ms
    // is exact.
    int64_t heardBase = 0;
    int64_t heardDevice = 0;
    int heardRate = 0;  // the rate heardDevice counts in
    std::atomic<bool> ended{false};  // the last frame has been mixed; a seek clears it

    // The mixer's own: its cursor, and which start of the stream it saw first in which fill.
    int chunkOffset = 0;
    uint64_t mixerSeenStamp = 0;
    uint64_t mixerStartFill = 0;
    uint32_t mixerEpoch = 0;  // the epoch of the chunk last mixed
    uint64_t mixerSeekFill = 0;  // the fill that took the first chunk after a seek
    int mixerFadeIn = 0;  // frames of the fade in mixed so far (fadeFrames: none due)
    std::atomic<bool> fadeIn{false};  // started right after a cut: fades in
    std::atomic<SoundStream*> follower{nullptr};  // started by the mixer where this one ends
    // Queued after another stream and not yet started by the mixer (which clears it once the
    // stream is on its channel).
    std::atomic<bool> queued{false};

    std::atomic<int> channel{-1};
    std::atomic<uint64_t> playStamp{0};  // tells one start of a stream from any other
    std::atomic<bool> endPending{false};
    bool hadFatalError = false;  // guarded by the library's streamsLock
    SoundEndCallback callback = nullptr;  // guarded by the library's streamsLock
    void* callbackData = nullptr;
    std::atomic<bool> hasCallback{false};  // someone may start another stream in answer
};

namespace platform::sound {

struct Effect {
    std::atomic<int> state{0};  // EFFECT_FREE, EFFECT_WAITING, EFFECT_READY, EFFECT_DONE
    std::vector<int16_t> samples;  // mono at the device's rate
    size_t position = 0;
};
// What a stream stopped with a fade still plays: a few ms of it, ramped down, at the device's
// rate in stereo.
struct Tail {
    std::atomic<int> state{0};  // EFFECT_FREE, EFFECT_READY, EFFECT_DONE
    int16_t samples[MAX_FADE_FRAMES * 2];
    int frames = 0;
    int position = 0;
};
constexpr int EFFECT_FREE = 0;
constexpr int EFFECT_READY = 1;
constexpr int EFFECT_DONE = 2;
// An effect to be heard from the listener's point: the output's rework mixes it into what it
// has queued, then the fills go on with it.
constexpr int EFFECT_WAITING = 3;

struct Library {
    int bufferMilliseconds = 200;
    std::atomic<bool> started{false};
    int deviceRate = 0;
    int deviceChannels = 0;
    int bufferFrames = 0;  // the device's period
    bool clocked = false;
    int maxChannels = CHANNEL_COUNT;
    std::atomic<int> lastError{SOUND_ERROR_NONE};
    std::atomic<bool> fatalFileError{false};

    std::atomic<SoundStream*> channels[CHANNEL_COUNT] = {};
    std::atomic<int> volumes[CHANNEL_COUNT] = {};
    Effect effects[EFFECT_SLOTS];
    Tail tails[TAIL_SLOTS];
    int fadeFrames = 1;
    std::atomic<bool> fadeInNext{false};  // the next stream started follows a cut
    // A cut is due where the listener is: the output's rework fades out what it has queued and
    // mixes afresh over it.
    std::atomic<bool> cutWanted{false};
    // A channel's volume changed while the output held what was mixed at the old one (kept
    // here plus one; 0: none): the rework scales what is queued to the new volume. Guarded by
    // the output's lock.
    int reworkVolumeFrom[CHANNEL_COUNT] = {};
    // The gain each channel is heard at, ramping to its volume (the mixer's own).
    float appliedGain[CHANNEL_COUNT] = {};
    float rampStep[CHANNEL_COUNT] = {};
    float rampTarget[CHANNEL_COUNT] = {};

    // Odd while a fill runs, so that a closer can wait out the fill that may hold its stream.
    std::atomic<uint64_t> fillSequence{0};
    std::atomic<uint64_t> playCount{0};   // bumped once a started stream is on its channel
    std::atomic<uint64_t> playStamps{0};
    std::atomic<std::thread::id> controlThread{};  // the thread that last started a stream

    // Wakes a mixer that waits for decoded data, a started stream or a delivered callback.
    std::mutex progressLock;
    std::condition_variable progress;
    std::atomic<int> progressWaiters{0};
    std::atomic<uint64_t> progressSignals{0};  // bumped by every signal, waited or not

    // Open streams and end-of-stream delivery.
    std::mutex streamsLock;
    std::condition_variable callbackFinished;
    std::vector<SoundStream*> streams;
    SoundStream* callbackRunning = nullptr;
    std::thread::id callbackThreadId;
    std::atomic<uint32_t> endSignals{0};
    std::atomic<uint64_t> endsRaised{0};
    std::atomic<uint64_t> endsDelivered{0};
    std::thread callbackThread;

    // A stream ended on its own and no other has started since: one that starts now follows
    // it, at the open rate, so that the join has no gap. A stop by hand or an idle device
    // clears it.
    std::atomic<bool> musicFollows{false};
    int64_t framesWithoutStream = 0;  // the mixer's own
    // The device insisted on its own rate once: streams are decoded to it from the start.
    bool deviceInsists = false;  // the program's thread's

    // Idle (no stream on a channel, no effect playing) for half a second, the device is paused
    // by the callback thread; anything started resumes it at once.
    std::mutex deviceLock;
    bool devicePaused = false;  // guarded by deviceLock
    std::atomic<int64_t> idleFrames{0};
    std::atomic<bool> idleReported{false};
};

Library& library();

void setError(int code);
// Wakes anyone waiting on the library's progress (after publishing what they wait for).
void signalProgress();
// Waits until a signal after the count `seen` was taken, or the deadline; false at the deadline.
bool waitForSignalAfter(uint64_t seen, std::chrono::steady_clock::time_point deadline);
void wakeDecoder(SoundStream* stream);

// decoder.cpp. Opens the file and its decoder and starts decoding ahead; false with an error
// code set when the file is missing, unreadable or of no kind the library decodes.
bool openDecoder(SoundStream* stream, const std::string& hostPath);
void closeDecoder(SoundStream* stream);  // joins the decoder's threads and frees its source

// mixer.cpp
void fillOutput(void* user, int16_t* frames, int frameCount);
// The output's rework (host::reworkAudioOutput): a cut that is due fades out what the output
// has queued and mixes afresh over it; effects waiting are mixed into it.
void reworkQueued(void* user, int16_t* frames, int frameCount);
// With the output locked, right after a change (a start, a stop, a seek): has it heard from the
// listener's point rather than after what the output has queued. False where the output keeps
// nothing to rework, and then the next fill is the change.
bool cutWhereHeard();
// Takes the stream off its channel and waits until no fill can still be reading it.
void detachStream(SoundStream* stream);
// For a closing stream: no other stream starts it any more, it is on no channel, and no fill
// still reads it.
void dropStream(SoundStream* stream);
void startCallbackThread();
// api.cpp: after a stream or an effect was started.
void resumeDevice();

// device_rate.cpp, on the program's thread.
// The rate a stream opened now is decoded to: the device's while music plays, else its own,
// at which it will open the device.
int outputRateForNewStream(int sourceRate);
// Before `stream` goes on a channel: the device opened again at the stream's rate where
// nothing plays that the change would cut, and the stream (and the one queued after it)
// decoded to whatever rate the device runs at.
void settleRateFor(SoundStream* stream);
// Has a stream off its channel decoded to `rate` from where it stands.
void retargetStream(SoundStream* stream, int rate);
// The same for the streams queued one after another behind `stream`.
void retargetQueuedAfter(SoundStream* stream, int rate);

}  // namespace platform::sound
