// Starting the sound library.
#pragma once

namespace platform {
struct Window;
}

// Up to 11 attempts 100 ms apart; after the last failure a message box owned by the window.
bool initSoundSystem(platform::Window* owner);
const char* soundErrorText(int code);
