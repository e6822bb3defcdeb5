// The now-playing panes (track and play bar) and the About pane.
#pragma once

#include <cstdint>

#include "display/slide.h"
#include "platform/text.h"

namespace platform {
struct Window;
}

constexpr const char16_t* TRACK_WINDOW_CLASS = u"Track Window";
constexpr const char16_t* PLAY_WINDOW_CLASS = u"Play Window";
constexpr const char16_t* ABOUT_WINDOW_CLASS = u"About Window";

void drawTrackPane(platform::Window* pane, PaneFill fill);
// The progress, volume or seek bar by AppState.screen; the volume bar also applies the volume.
void drawPlayBar(platform::Window* pane, PaneFill fill);
void drawAboutPane(platform::Window* pane);

// "3:07" for 187 s; "-2:53" with the minus picture; an hour or more gives h:mm:ss.
void formatElapsed(int32_t seconds, platform::Text256& out);
void formatRemaining(int32_t seconds, platform::Text256& out);

intptr_t trackWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second);
intptr_t playWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second);
intptr_t aboutWindowHandler(platform::Window* window, uint32_t type, uintptr_t first, intptr_t second);
