// The desktop's media controls: the player published on the session bus as an MPRIS2 media
// player, so that panels, headset buttons and playerctl can see and drive it.
//
// Everything runs on the program's thread, inside the event loop's wait: a call that arrives
// becomes an EVENT_MEDIA_REQUEST posted to the display window and is handled after the events
// before it, like any other input; properties are answered from the state that the reader
// gives, and changes of it are announced each time the loop goes idle.
#pragma once

#include <cstdint>
#include <string>

namespace platform::media {

// Posted to the display window: first = a Request, second = its argument.
constexpr uint32_t EVENT_MEDIA_REQUEST = 0x03F2;

enum class Request : uint16_t {
    Raise,
    Quit,
    Play,
    Pause,
    PlayPause,
    Stop,
    Next,
    Previous,
    Seek,         // argument: the offset in microseconds, either way
    SetPosition,  // argument: the position in microseconds, already checked against the track
    SetVolume,    // argument: the volume from 0 to 100
    SetShuffle,   // argument: 1 on, 0 off
    SetLoop,      // argument: a Loop
};

enum class Status { Stopped, Playing, Paused };
enum class Loop { None, Track, Playlist };

struct PlayerState {
    Status status = Status::Stopped;
    bool hasTrack = false;            // false: the track's fields below are ignored
    uint32_t trackId = 0;             // a number of the opened track's own, for this run
    std::string title;                // UTF-8
    std::string artist;               // empty: not known, and left out
    std::string album;                // empty: not known, and left out
    std::string url;                  // a file:// URI
    int64_t lengthUs = 0;
    int64_t positionUs = 0;
    int volume = 0;                   // 0 to 100
    bool shuffle = false;
    Loop loop = Loop::None;
    uint32_t seeks = 0;               // counts every jump of the position, so that one is announced
};

struct PlayerIdentity {
    std::string busSuffix;     // org.mpris.MediaPlayer2.<busSuffix>
    std::string identity;      // shown by the desktop
    std::string desktopEntry;  // the .desktop file's name without the extension
};

using StateReader = void (*)(PlayerState& state);

// Connects to the session bus and claims the name; when another client holds it, the player
// takes the name's .instance<pid> form, as media players that run more than once do. False when
// there is no session bus or neither name can be had; it then says so on standard error, once,
// and the player goes on without.
bool startMediaBus(const PlayerIdentity& identity, StateReader reader);
// Releases the name and the connection; nothing after it reaches the program.
void stopMediaBus();

// The file:// URI of a host path, each byte outside the unreserved set percent-encoded.
std::string fileUri(const std::string& hostPath);

}  // namespace platform::media
