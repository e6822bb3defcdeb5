// A program that only plays: starts the sound system on the SDL host, plays one MP3 file to
// its end (or for a given time) and quits. Built by bench/sound_build_player.sh; used to hear
// the library through SDL's disk and dummy drivers beside other players.
//
//   sound_play FILE [SECONDS] [START_MS]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/sound/sound.h"
#include "playback/sound_system.h"

namespace {

std::mutex endLock;
std::condition_variable endSignal;
bool ended = false;

int onEnd(SoundStream*, void*) {
    std::lock_guard<std::mutex> hold(endLock);
    ended = true;
    endSignal.notify_one();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS] [START_MS]\n", argv[0]);
        return 1;
    }
    std::string path = argv[1];
    double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    int startMs = argc > 3 ? std::atoi(argv[3]) : 0;
    size_t slash = path.find_last_of('/');
    platform::setStorageRoot(slash == std::string::npos ? "." : path.substr(0, slash));
    std::string storagePath = "\\" + (slash == std::string::npos ? path : path.substr(slash + 1));

    if (!initSoundSystem(nullptr)) return 2;
    SoundStream* stream = FSOUND_Stream_Open(storagePath.c_str(), 8497, 0, 0);
    if (!stream) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), soundErrorText(FSOUND_GetError()));
        return 3;
    }
    FSOUND_Stream_SetEndCallback(stream, onEnd, nullptr);
    if (startMs > 0) FSOUND_Stream_SetTime(stream, startMs);
    if (FSOUND_Stream_Play(SOUND_FREE_CHANNEL, stream) < 0) return 4;
    // Sleeps until the end (or the time asked), so that the player's own thread costs nothing.
    {
        std::unique_lock<std::mutex> hold(endLock);
        auto limit = seconds > 0.0 ? std::chrono::duration<double>(seconds) : std::chrono::hours(24 * 365);
        endSignal.wait_for(hold, limit, [] { return ended; });
    }
    std::printf("played %d ms of %d ms\n", FSOUND_Stream_GetTime(stream), FSOUND_Stream_GetLengthMs(stream));
    // What is mixed is still in the device's buffers: let it be heard before quitting.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_Close(stream);
    return 0;
}
