// The desktop's media controls (panels, headset buttons, playerctl): what they see of the
// player and what their requests do, each the same as the button or key it stands for.
#pragma once

#include <cstdint>

// Publishes the player on the session bus; without one it says so once and goes on.
void startMediaControls();
void stopMediaControls();

// A request of the desktop's media controls (platform::media::Request and its argument).
void handleMediaRequest(uintptr_t request, intptr_t argument);
