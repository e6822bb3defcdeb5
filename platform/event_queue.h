// Events, the event queue and timers.
//
// Everything here runs on the program's one thread except postEvent, which any thread may call.
// Take order of the queue: events sent from other threads (none today), then posted and input
// events in arrival order, then the quit request, then a paint event for the first window with
// an invalid area, then due timers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct Window;

// Event numbers.
constexpr uint32_t EVENT_CREATE = 0x0001;            // sent by createWindow; answer -1 to refuse
constexpr uint32_t EVENT_DESTROY = 0x0002;           // sent by destroyWindow, children first
constexpr uint32_t EVENT_PAINT = 0x000F;             // the window has an invalid area
constexpr uint32_t EVENT_CLOSE = 0x0010;             // default handling destroys the window
// A close asked for by another copy (findTopLevelWindow's stand-in). Not the ordered quit: the
// player closes at once, without saving its settings (a volume changed in the run is lost).
constexpr uint32_t EVENT_PRIVATE_CLOSE = 0x03FF;
constexpr uint32_t EVENT_QUIT = 0x0012;              // never dispatched: takeEvent answers false
constexpr uint32_t EVENT_ERASE_BACKGROUND = 0x0014;  // first = DrawContext*; answer non-zero when erased
constexpr uint32_t EVENT_SHOW = 0x0018;              // first = 1 shown, 0 hidden
constexpr uint32_t EVENT_FONT_CHANGE = 0x001D;       // announceFontChange
constexpr uint32_t EVENT_KEY_DOWN = 0x0100;          // first = key code
constexpr uint32_t EVENT_KEY_UP = 0x0101;            // first = key code
constexpr uint32_t EVENT_CHARACTER = 0x0102;         // first = a typed character's code point
constexpr uint32_t EVENT_COMMAND = 0x0111;           // first = makeCommand(id, code), second = sender Window*
constexpr uint32_t EVENT_TIMER = 0x0113;             // first = timer identifier
constexpr uint32_t EVENT_LIST_COLOUR = 0x0134;       // to a list's parent: first = DrawContext*, second = list; answer a Brush*
constexpr uint32_t EVENT_POINTER_FIRST = 0x0200;
constexpr uint32_t EVENT_PEN_MOVE = 0x0200;          // second = makePositionWord(x, y) in the window's client coordinates
constexpr uint32_t EVENT_PEN_DOWN = 0x0201;
constexpr uint32_t EVENT_PEN_UP = 0x0202;
constexpr uint32_t EVENT_POINTER_LAST = 0x020A;
// first = whole notches of the mouse's scroll wheel as a signed number, positive toward the
// user. Outside the pointer range, so that discarding pending pen events keeps the notches.
constexpr uint32_t EVENT_WHEEL = 0x020E;
constexpr uint32_t EVENT_OPEN_REQUEST = 0x03F1;     // a path to open waits: takeOpenRequest
constexpr uint32_t EVENT_PROGRAM_FIRST = 0x0400;     // numbers from here on belong to the program

// Key codes of the handheld's keys.
constexpr uint32_t KEY_LEFT = 0x25;
constexpr uint32_t KEY_UP = 0x26;
constexpr uint32_t KEY_RIGHT = 0x27;
constexpr uint32_t KEY_DOWN = 0x28;
constexpr uint32_t KEY_SELECT = 0x29;
// The desktop keyboard's keys beyond them (keypad Enter arrives as KEY_RETURN).
constexpr uint32_t KEY_BACKSPACE = 0x08;
constexpr uint32_t KEY_RETURN = 0x0D;
constexpr uint32_t KEY_ESCAPE = 0x1B;
constexpr uint32_t KEY_PAGE_UP = 0x101;
constexpr uint32_t KEY_PAGE_DOWN = 0x102;
constexpr uint32_t KEY_HOME = 0x103;
constexpr uint32_t KEY_END = 0x104;
constexpr uint32_t KEY_MEDIA_PLAY = 0x110;  // play and pause are one key
constexpr uint32_t KEY_MEDIA_STOP = 0x111;
constexpr uint32_t KEY_MEDIA_NEXT = 0x112;
constexpr uint32_t KEY_MEDIA_PREVIOUS = 0x113;

// Notification code of a list whose selection the user changed.
constexpr uint16_t LIST_SELECTION_CHANGED = 1;

inline uintptr_t makeCommand(uint16_t identifier, uint16_t code) { return uintptr_t(identifier) | (uintptr_t(code) << 16); }
inline uint16_t commandIdentifier(uintptr_t first) { return uint16_t(first & 0xFFFF); }
inline uint16_t notificationCode(uintptr_t first) { return uint16_t((first >> 16) & 0xFFFF); }
inline intptr_t makePositionWord(int x, int y) { return intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }
inline int positionX(intptr_t word) { return int(uint16_t(uint32_t(word) & 0xFFFF)); }
inline int positionY(intptr_t word) { return int(uint16_t((uint32_t(word) >> 16) & 0xFFFF)); }

struct Event {
    Window* window = nullptr;
    uint32_t type = 0;
    uintptr_t first = 0;
    intptr_t second = 0;
};

// Calls the handler now and answers what it answered.
intptr_t sendEvent(Window* window, uint32_t type, uintptr_t first, intptr_t second);
// Queues the event; safe from any thread. False when the window is not a window.
bool postEvent(Window* window, uint32_t type, uintptr_t first, intptr_t second);
void postQuit(int exitCode);
// Asks the window to open an absolute host path: queued for takeOpenRequest with
// EVENT_OPEN_REQUEST posted to it; the stand-in of another process's window sends it there.
// False when the path is empty or too long (instance::MAX_OPEN_PATH_BYTES) or nobody answered.
bool postOpenRequest(Window* window, std::string_view hostPath);
// The oldest path asked for and not yet taken; false when there is none.
bool takeOpenRequest(std::string& hostPath);

// Waits for the next event in take order; false when it is the quit request, whose exit code
// goes to exitCode. While nothing is queued it waits in the host for input or the next timer.
bool takeEvent(Event& event, int& exitCode);
// Takes out the first queued event with window == filter (any window when null) and type in
// [firstType, lastType], leaving the order of the rest; false when there is none.
bool peekRemoveEvent(Event& event, Window* filter, uint32_t firstType, uint32_t lastType);
intptr_t dispatchEvent(const Event& event);
// Takes and dispatches everything that is ready now (queued events, pending paints, due
// timers) without waiting; false once the quit request was taken. For hosts that drive the loop.
bool processReadyEvents(int& exitCode);

// Periodic timers by identifier; starting an existing one restarts it. Answers the identifier,
// 0 when the timer can't be started. A due timer is taken only when nothing else is queued,
// and a timer that fell behind fires once, not once for every period missed.
int startTimer(Window* window, int identifier, uint32_t periodMs);
bool stopTimer(Window* window, int identifier);

// The host's bindings: the ordered-quit command that a close button or a signal sends to the
// display window, as EVENT_COMMAND with makeCommand(identifier, 0).
void setQuitCommand(uint16_t identifier);

}  // namespace platform
