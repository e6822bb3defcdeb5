// One running copy of each program per user (window.cpp uses this for top-level windows).
//
// A window identity (class and title) is claimed with a non-blocking exclusive lock on a file
// in $XDG_RUNTIME_DIR (else a private folder in the user's cache folder); the holder listens on a Unix socket beside it.
// Another copy connects with a short timeout, sends one small request and hangs up. The
// listener hears only peers of the same user and only the requests defined below, and ignores
// garbage and oversized messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::instance {

enum class Claim {
    Ours,           // this process holds the identity now (or already did)
    HeldElsewhere,  // another running process holds it
    Failed,         // the lock file can't be made: act as if nobody else runs
};
Claim claimIdentity(std::u16string_view className, std::u16string_view title);

// Every request the channel carries. Each kind has the size of payload it may bring (see
// REQUEST_RULES in instance.cpp); any other kind, or a payload of the wrong size, is dropped
// unheard, so a client can neither post arbitrary events nor end the player unsaved.
enum class RequestKind : uint32_t {
    Raise = 1,  // show the window and bring it to the front; no payload
    Close = 2,  // end the way the program ends itself (its private close); no payload
    Open = 3,   // open a file or folder: its absolute host path, 1 to MAX_OPEN_PATH_BYTES bytes
};
constexpr size_t MAX_OPEN_PATH_BYTES = 4096;
// Runs on the listener's thread; must only post. The payload has been checked for size.
using RequestHandler = void (*)(std::u16string_view className, std::u16string_view title, RequestKind kind,
                                std::string_view payload);
// Starts answering requests for a claimed identity; false when it can't listen.
bool listen(std::u16string_view className, std::u16string_view title, RequestHandler handler);
// Sends a request to the process holding the identity; false when the payload doesn't fit the
// kind, or none answered in time (about a second: a stopped holder does not hang the sender).
bool sendRequest(std::u16string_view className, std::u16string_view title, RequestKind kind,
                 std::string_view payload = std::string_view());
// Stops listening and gives the identity up (the window was destroyed).
void releaseIdentity(std::u16string_view className, std::u16string_view title);

}  // namespace platform::instance
