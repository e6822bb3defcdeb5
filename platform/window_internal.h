// What the window module's files share with each other, with the list control and with the
// hosts. Nothing above the platform includes this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "platform/types.h"
#include "platform/window.h"

namespace platform {

struct WindowClassRecord {
    std::u16string name;
    WindowHandler handler = nullptr;
    Icon* icon = nullptr;
};

struct Window {
    const WindowClassRecord* windowClass = nullptr;
    std::u16string title;
    Window* parent = nullptr;
    std::vector<Window*> children;  // bottom to top: later children lie above earlier ones
    int identifier = 0;
    Rect rect;  // in the parent's client coordinates, border included
    uint32_t style = 0;
    bool visible = false;
    bool destroying = false;
    bool listening = false;  // holds a cross-process identity and answers its requests

    bool hasInvalid = false;
    bool eraseWanted = false;
    Rect invalid;  // client coordinates
    bool paintBegun = false;
    bool framePending = false;  // a STYLE_THIN_BORDER frame to draw before the next paint

    void* controlData = nullptr;  // the built-in control's own state

    // The stand-in for a window of another process.
    bool remote = false;
    std::u16string remoteClassName;
};

// Show and bring to the front, asked by another copy of the program. Below the program's range
// and unused by the platform's public events.
constexpr uint32_t EVENT_REMOTE_RAISE = 0x03F0;

// window_queue.cpp: the live set, the queue and the timers.
void addLiveWindow(Window* window);
// Drops the window's queued events, timers, capture and remote listener.
void forgetLiveWindow(Window* window);
void clearQueueAndTimers();
void addRemoteListener(Window* window);
bool hasQueuedEvents();  // posted events or the quit request are waiting (any thread)
// Runs on the program's thread each time takeEvent finds nothing ready, before it waits in the
// host: a service with input of its own (the session bus) takes it there. Null for none.
void setBeforeWaitHook(void (*hook)());
// The instance listener's handler: posts what another copy asked for.
void answerRemoteRequest(std::u16string_view className, std::u16string_view title, instance::RequestKind kind,
                         std::string_view payload);

// Paints every showing window that has an invalid area, now (a message box shows over them).
void paintPendingWindows();

// window.cpp: what the queue needs of the window tree.
Window* firstWindowToPaint();
intptr_t paintNow(Window* window);
Window* windowAtDisplayPoint(int x, int y);
bool isRemoteStandIn(const Window* window);
void raiseFromRequest(Window* window);

// list_control.cpp
intptr_t listControlHandler(Window* window, uint32_t type, uintptr_t first, intptr_t second);

}  // namespace platform
