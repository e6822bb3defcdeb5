// One running copy of each program per user (window.cpp uses this for top-level windows).
//
// A window identity (class and title) is claimed with a non-blocking exclusive lock on a file
// in $XDG_RUNTIME_DIR (else a private folder in the user's cache folder); the holder listens on a Unix socket beside it.
// Another copy connects with a short timeout, sends one small request and hangs up. The
// listener hears only peers of the same user and ignores garbage and oversized messages.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::instance {

enum class Claim {
    Ours,           // this process holds the identity now (or already did)
    HeldElsewhere,  // another running process holds it
    Failed,         // the lock file can't be made: act as if nobody else runs
};
Claim claimIdentity(std::u16string_view className, std::u16string_view title);

enum class RequestKind : uint32_t {
    Raise = 1,  // show the window and bring it to the front
    Post = 2,   // post an event of the given type to the window
};
// Runs on the listener's thread; must only post.
using RequestHandler = void (*)(std::u16string_view className, std::u16string_view title, RequestKind kind, uint32_t eventType);
// Starts answering requests for a claimed identity; false when it can't listen.
bool listen(std::u16string_view className, std::u16string_view title, RequestHandler handler);
// Sends a request to the process holding the identity; false when none answered in time
// (about a second: a stopped holder does not hang the sender).
bool sendRequest(std::u16string_view className, std::u16string_view title, RequestKind kind, uint32_t eventType);
// Stops listening and gives the identity up (the window was destroyed).
void releaseIdentity(std::u16string_view className, std::u16string_view title);

}  // namespace platform::instance
