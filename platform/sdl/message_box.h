// The SDL host's message box: a small window of its own, drawn with the platform's fonts.
#pragma once

#include <SDL.h>

#include <string>

namespace platform::host {

enum class MessageBoxEnd {
    Dismissed,  // OK, Return, Escape, Space or the box's close button
    QuitAsked,  // SIGINT, SIGTERM or the owner's close button: the caller quits in order
    NotShown,   // the box's window could not be made
};

// Shows the box centred on the owner (on the screen when the owner is null) and waits until it
// ends. The owner takes no input meanwhile; ownerExposed is called when the owner must be drawn
// again. The caption is the box's title.
MessageBoxEnd runMessageBox(SDL_Window* owner, const std::string& captionUtf8, const std::string& textUtf8,
                            void (*ownerExposed)());

}  // namespace platform::host
