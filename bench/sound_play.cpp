// A program that only plays: starts the sound system on the SDL host, plays MP3 files one
// after the other the way the player does (the next file is opened while one plays and queued
// after it; the end callback posts to the main thread, which closes the ended stream and opens
// the one after) and quits after the last, or
// after the given time. Built as the target sound_play; used to hear the library
// through SDL's disk and dummy drivers beside other players.
//
//   sound_play [--seconds N] [--start MS] [--seek-every MS STEP_MS] FILE...
//
// --seek-every moves the playing stream STEP_MS on every MS of wall time (a held Forward)
// and prints the monotonic time of each move, for the latency benchmark.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/sound/sound.h"
#include "playback/sound_system.h"

namespace {

std::mutex endLock;
std::condition_variable endSignal;
int endsPosted = 0;

int onEnd(SoundStream*, void*) {
    std::lock_guard<std::mutex> hold(endLock);
    ++endsPosted;
    endSignal.notify_one();
    return 1;
}

// Every file is named by its storage path, with its own folder as the storage root.
SoundStream* openFile(const std::string& path) {
    size_t slash = path.find_last_of('/');
    platform::setStorageRoot(slash == std::string::npos ? "." : path.substr(0, slash));
    std::string storagePath = "\\" + (slash == std::string::npos ? path : path.substr(slash + 1));
    SoundStream* stream = FSOUND_Stream_Open(storagePath.c_str(), STREAM_OPEN_MODE, 0, 0);
    if (!stream) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), soundErrorText(FSOUND_GetError()));
        return nullptr;
    }
    FSOUND_Stream_SetEndCallback(stream, onEnd, nullptr);
    return stream;
}

// Opens the file after `playing` and queues it after the stream.
SoundStream* prepareAfter(SoundStream* stream, const std::vector<std::string>& files, size_t playing) {
    SoundStream* next = playing + 1 < files.size() ? openFile(files[playing + 1]) : nullptr;
    if (next) platform::sound::playAfter(stream, next);
    return next;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.0;
    int startMs = 0;
    int seekEveryMs = 0;
    int seekStepMs = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc)
            startMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seek-every") == 0 && i + 2 < argc) {
            seekEveryMs = std::atoi(argv[++i]);
            seekStepMs = std::atoi(argv[++i]);
        }
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--start MS] FILE...\n", argv[0]);
        return 1;
    }
    if (!initSoundSystem(nullptr)) return 2;

    auto deadline = std::chrono::steady_clock::now() +
                    (seconds > 0.0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(seconds))
                                   : std::chrono::hours(24 * 365));
    SoundStream* stream = openFile(files[0]);
    if (!stream) return 3;
    if (startMs > 0) FSOUND_Stream_SetTime(stream, startMs);
    FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
    size_t playing = 0;
    SoundStream* next = prepareAfter(stream, files, playing);
    int endsSeen = 0;
    // Sleeps until an end is posted (or the time is up), so the player's own thread costs nothing.
    std::unique_lock<std::mutex> hold(endLock);
    while (stream) {
        if (seekEveryMs > 0) {
            auto nextSeek = std::chrono::steady_clock::now() + std::chrono::milliseconds(seekEveryMs);
            if (!endSignal.wait_until(hold, std::min(deadline, nextSeek), [&] { return endsPosted > endsSeen; })) {
                if (std::chrono::steady_clock::now() >= deadline) break;
                int target = FSOUND_Stream_GetTime(stream) + seekStepMs;
                double at = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
                FSOUND_Stream_SetTime(stream, target);
                std::printf("seek %.6f %d\n", at, target);
                std::fflush(stdout);
                continue;
            }
        } else if (!endSignal.wait_until(hold, deadline, [&] { return endsPosted > endsSeen; })) {
            break;
        }
        ++endsSeen;
        hold.unlock();
        FSOUND_Stream_Stop(stream);
        FSOUND_Stream_Close(stream);
        // The queued one is playing already (an unplayable one was never queued: stop there).
        stream = next;
        ++playing;
        if (stream) FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream);
        next = stream ? prepareAfter(stream, files, playing) : nullptr;
        hold.lock();
    }
    hold.unlock();
    if (next) FSOUND_Stream_Close(next);
    if (stream) {
        std::printf("played %d ms of %d ms\n", FSOUND_Stream_GetTime(stream), FSOUND_Stream_GetLengthMs(stream));
        FSOUND_Stream_Stop(stream);
        FSOUND_Stream_Close(stream);
    } else {
        std::printf("played %zu files\n", playing);
    }
    // What is mixed is still in the device's buffers: let it be heard before quitting.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return 0;
}
