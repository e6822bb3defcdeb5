// Windows, window classes, focus and painting. Their events, the queue and the timers are in
// event_queue.h, included here because every window handler takes those events.
//
// Everything here runs on the program's one thread.
#pragma once

#include <cstdint>

#include "platform/event_queue.h"
#include "platform/types.h"

namespace platform {

struct Window;
struct DrawContext;
struct Icon;

using WindowHandler = intptr_t (*)(Window* window, uint32_t type, uintptr_t first, intptr_t second);

struct WindowClass {
    const char16_t* name = nullptr;
    WindowHandler handler = nullptr;
    Icon* icon = nullptr;  // a top-level window of this class shows it (the host's window icon)
};

// Styles of createWindow.
constexpr uint32_t STYLE_VISIBLE = 1u << 0;
constexpr uint32_t STYLE_THIN_BORDER = 1u << 1;      // a one-pixel black frame; the client area lies inside it
constexpr uint32_t STYLE_LIST_NOTIFY = 1u << 8;      // list: tell the parent of user selection changes
constexpr uint32_t STYLE_LIST_SORT = 1u << 9;        // list: the sorted add places rows in order
constexpr uint32_t STYLE_LIST_TAB_STOPS = 1u << 10;  // list: expand tabs to the tab stops
constexpr uint32_t STYLE_LIST_NO_INTEGRAL_HEIGHT = 1u << 11;

// The built-in list control's class name.
constexpr const char16_t* LIST_CONTROL_CLASS = u"LISTBOX";

// Registers a class; false when the name is taken or the record is incomplete.
bool registerWindowClass(const WindowClass& windowClass);
// The platform's own handling: EVENT_CLOSE destroys, EVENT_ERASE_BACKGROUND answers 0, others 0.
intptr_t defaultHandler(Window* window, uint32_t type, uintptr_t first, intptr_t second);

// Creates a window; sends EVENT_CREATE before returning (a handler answering -1 refuses, and
// null is returned). `rect` is in the parent's client coordinates (the screen for a top-level
// window). A visible window is invalidated with erase. A top-level window is the display's
// window: the host shows it, titles it and gives it the class's icon. Creating a top-level
// window whose class and title another process of this user already shows fails (null).
Window* createWindow(const char16_t* className, const char16_t* title, uint32_t style, const Rect& rect,
                     Window* parent, int childIdentifier);
// Sends EVENT_DESTROY to the window and its children (children first) and frees them. Timers
// and pen capture of the window end with it.
void destroyWindow(Window* window);
bool isWindow(Window* window);

// A top-level window of this class and title, in this process or another. A window of another
// process is a stand-in on which bringToFront, showWindow and postEvent(EVENT_PRIVATE_CLOSE)
// reach the real one (posting any other event to it fails); it needs no freeing. When none exists anywhere, this process
// reserves the identity so that no other process can create it meanwhile, and null is answered.
Window* findTopLevelWindow(const char16_t* className, const char16_t* title);
Window* findChildWindow(Window* parent, int childIdentifier);
Window* parentWindow(Window* window);
int childIdentifier(Window* window);

void showWindow(Window* window);  // invalidates it with erase
void hideWindow(Window* window);  // invalidates what it uncovers
bool isWindowVisible(Window* window);           // the window's own flag
void bringToFront(Window* window);              // raise the display window (and what it owns)
Rect windowRect(Window* window);                // in the parent's client coordinates
Rect clientRect(Window* window);                // (0, 0, client width, client height)
Point clientToScreen(Window* window, Point point);

// Keyboard focus: key events go to the focused window (the display's top-level window when
// nothing has focus).
void setFocus(Window* window);
Window* focusedWindow();

// Painting. A window with an invalid area gets EVENT_PAINT when the queue is otherwise empty.
// rect null means the whole client area. Erase::Background asks beginPaint to send
// EVENT_ERASE_BACKGROUND.
enum class Erase { None, Background };
void invalidate(Window* window, const Rect* rect, Erase erase);
// Paints the window now if it has an invalid area.
void updateWindow(Window* window);

struct PaintInfo {
    DrawContext* context = nullptr;
    Rect area;  // the invalid area, client coordinates
    bool erased = false;
};
// Sends EVENT_ERASE_BACKGROUND first when erasing was asked, validates the window, and gives a
// context clipped to the invalid area. Always pair with endPaint.
DrawContext* beginPaint(Window* window, PaintInfo& paint);
void endPaint(Window* window, PaintInfo& paint);

// Tells every top-level window that the font list changed (EVENT_FONT_CHANGE).
void announceFontChange();

// For tests: forget every window, class, timer and queued event.
void resetWindows();

}  // namespace platform
