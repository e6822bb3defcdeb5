// The event queue, timers, pen capture and what the host delivers.
//
// The queue and the live set are shared with other threads (the sound library's end callback,
// the instance listener) and guarded by one mutex; timers, capture and everything else belong
// to the program's thread. Take order: posted and input events in arrival order, then the
// quit request, then a paint, then the earliest due timer.
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/event_queue.h"
#include "platform/host.h"
#include "platform/instance.h"
#include "platform/window.h"
#include "platform/window_geometry.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

// An idle program with no timer still wakes now and then; nothing depends on it.
constexpr uint32_t IDLE_WAIT_MS = 60000;
// Ten turns of 0.1 add up to slightly less than 1 in binary floating point, and cutting that to an
// integer would give 0 without this allowance.
constexpr double WHEEL_ROUNDING_ALLOWANCE = 1e-6;
// Open requests that no one took yet; older ones give way, so a flood can't grow the queue.
constexpr size_t MAX_PENDING_OPEN_REQUESTS = 16;

// Window and identifier together name a timer; startTimer keeps one entry for each pair. `due` is
// a host time that may wrap.
struct Timer {
    Window* window = nullptr;
    int identifier = 0;
    uint32_t periodMs = 0;
    uint32_t due = 0;
};

// Holds its own copies of the names, so the listener's thread can match a request without reading
// the window.
struct Listener {
    std::u16string className;
    std::u16string title;
    Window* window = nullptr;
};

// Every member is read and written under the mutex. The live set lets a window pointer be checked
// by its address alone, before anything reads through it.
struct SharedQueue {
    std::mutex mutex;
    std::deque<Event> events;
    std::unordered_set<Window*> live;
    std::vector<Listener> listeners;
    std::deque<std::string> openRequests;  // host paths, oldest first
    bool quitRequested = false;
    int quitCode = 0;
};

SharedQueue shared;
std::vector<Timer> timers;
// The window that took the last pen-down, until the pen goes up or the window ends.
Window* capture = nullptr;
// 0 means none: a quit request then arrives as EVENT_CLOSE.
uint16_t quitCommand = 0;
double pendingWheelNotches = 0;  // the fraction of a notch not yet delivered
void (*beforeWaitHook)() = nullptr;
std::thread::id programThread = std::this_thread::get_id();

// The signed difference survives the wrap: due 5 seen from 0xFFFFFFFB gives -10, so it is not due
// for another 10 ms. This holds for times less than 2^31 ms apart.
bool isDue(uint32_t due, uint32_t now) { return int32_t(now - due) >= 0; }

// The caller must hold the mutex.
bool isLiveLocked(Window* window) { return window && shared.live.count(window) != 0; }

// The program's own thread can't be waiting while it runs this, so only other threads interrupt.
// Callers release the queue's mutex first, so the woken thread can take it at once.
void wakeHost() {
    if (std::this_thread::get_id() != programThread && host::interruptWait) host::interruptWait();
}

// The live check and the push share one lock, so a window can't be forgotten between them and
// leave an event behind. False when the window is null or gone.
bool queueEvent(Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!isLiveLocked(window)) return false;
        shared.events.push_back(Event{window, type, first, second});
    }
    wakeHost();
    return true;
}

// The earliest timer due by `deadline`, re-armed from now so that a late one fires once.
bool takeDueTimer(Event& event, uint32_t deadline) {
    Timer* earliest = nullptr;
    for (Timer& timer : timers) {
        if (!isDue(timer.due, deadline)) continue;
        // Strictly earlier, so of two timers due at the same time the one started first wins.
        if (!earliest || int32_t(timer.due - earliest->due) < 0) earliest = &timer;
    }
    if (!earliest) return false;
    // A timer of period 100 due at 1000 but taken at 1350 gives one event and is next due at 1450;
    // the periods missed between are not made up.
    earliest->due = host::now() + earliest->periodMs;
    event = Event{earliest->window, EVENT_TIMER, uintptr_t(earliest->identifier), 0};
    return true;
}

// An overdue timer counts as 0, so the wait never becomes a huge unsigned number. With 250 ms left
// on one timer and another 20 ms late, the answer is 0.
uint32_t waitBeforeNextTimer() {
    uint32_t now = host::now();
    uint32_t wait = IDLE_WAIT_MS;
    for (const Timer& timer : timers) {
        int32_t left = int32_t(timer.due - now);
        wait = std::min(wait, uint32_t(std::max(left, 0)));
    }
    return wait;
}

enum class Ready { Nothing, Event, Quit };

// Fills exitCode only for Quit and event only for Event. Paint and timer events are made here on
// demand and never stored, so neither can pile up in the queue.
Ready nextReadyEvent(Event& event, int& exitCode, uint32_t timerDeadline) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.events.empty()) {
            event = shared.events.front();
            shared.events.pop_front();
            return Ready::Event;
        }
        if (shared.quitRequested) {
            // Taken once: a later call starts without a quit request unless postQuit is called
            // again.
            shared.quitRequested = false;
            exitCode = shared.quitCode;
            return Ready::Quit;
        }
    }
    // The lock is released by now, since the mutex isn't recursive and isWindow takes it too. A
    // window is offered again at each call while its area stays invalid, and timers wait until no
    // paint is left.
    if (Window* window = firstWindowToPaint()) {
        event = Event{window, EVENT_PAINT, 0, 0};
        return Ready::Event;
    }
    if (takeDueTimer(event, timerDeadline)) return Ready::Event;
    return Ready::Nothing;
}

}  // namespace

bool isWindow(Window* window) {
    if (!window) return false;
    if (isRemoteStandIn(window)) return true;
    std::lock_guard<std::mutex> lock(shared.mutex);
    return isLiveLocked(window);
}

void addLiveWindow(Window* window) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.live.insert(window);
}

// The live entry, events and listeners go under one lock, so no other thread can queue something
// for the window halfway through. Timers and capture belong to the program's thread and need none.
void forgetLiveWindow(Window* window) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.live.erase(window);
        auto& events = shared.events;
        events.erase(std::remove_if(events.begin(), events.end(), [window](const Event& event) { return event.window == window; }),
                     events.end());
        auto& listeners = shared.listeners;
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [window](const Listener& listener) { return listener.window == window; }),
                        listeners.end());
    }
    timers.erase(std::remove_if(timers.begin(), timers.end(), [window](const Timer& timer) { return timer.window == window; }),
                 timers.end());
    if (capture == window) capture = nullptr;
}

void clearQueueAndTimers() {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.events.clear();
        shared.live.clear();
        shared.listeners.clear();
        shared.openRequests.clear();
        shared.quitRequested = false;
        shared.quitCode = 0;
    }
    timers.clear();
    capture = nullptr;
    pendingWheelNotches = 0;
    // The calling thread becomes the program's thread, the one that needs no wake-up for its own
    // events. The quit command and the before-wait hook stay as they were set.
    programThread = std::this_thread::get_id();
}

void addRemoteListener(Window* window) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Class name and title are copied as they are now; a later change of title doesn't change what
    // requests match.
    shared.listeners.push_back(Listener{window->windowClass->name, window->title, window});
}

// Each request becomes one event of its own: another process can't choose the event number.
// Called with the queue's lock held.
void queueOpenRequest(Window* window, std::string_view hostPath) {
    // Drops the oldest path but not its event, so a handler can get EVENT_OPEN_REQUEST and find no
    // path left to take.
    if (shared.openRequests.size() >= MAX_PENDING_OPEN_REQUESTS) shared.openRequests.pop_front();
    shared.openRequests.emplace_back(hostPath);
    shared.events.push_back(Event{window, EVENT_OPEN_REQUEST, 0, 0});
}

// An absolute path that names one host path: a NUL would cut it short.
bool isOpenablePath(std::string_view hostPath) {
    // The empty check comes first because hostPath[0] needs at least one byte.
    return !hostPath.empty() && hostPath.size() <= instance::MAX_OPEN_PATH_BYTES && hostPath[0] == '/' &&
           hostPath.find('\0') == std::string_view::npos;
}

// Runs on the listener's thread and turns a request into a queued event. The window is found by
// class and title, and the request is dropped when no listener matches.
void answerRemoteRequest(std::u16string_view className, std::u16string_view title, instance::RequestKind kind,
                         std::string_view payload) {
    uint32_t type = 0;
    switch (kind) {
    case instance::RequestKind::Raise:
        type = EVENT_REMOTE_RAISE;
        break;
    case instance::RequestKind::Close:
        type = EVENT_PRIVATE_CLOSE;
        break;
    case instance::RequestKind::Open:
        if (isOpenablePath(payload)) type = EVENT_OPEN_REQUEST;
        break;
    }
    // Still 0 for an open request whose path was refused, or for a kind not handled above.
    if (type == 0) return;
    {
        // Held from the search to the push: forgetLiveWindow removes listeners under the same
        // lock, so the window found is still live when its event is queued.
        std::lock_guard<std::mutex> lock(shared.mutex);
        auto listener = std::find_if(shared.listeners.begin(), shared.listeners.end(), [&](const Listener& candidate) {
            return candidate.className == className && candidate.title == title;
        });
        if (listener == shared.listeners.end()) return;
        if (type == EVENT_OPEN_REQUEST) {
            queueOpenRequest(listener->window, payload);
        } else {
            shared.events.push_back(Event{listener->window, type, 0, 0});
        }
    }
    wakeHost();
}

bool postOpenRequest(Window* window, std::string_view hostPath) {
    if (!isOpenablePath(hostPath)) return false;
    if (window && isRemoteStandIn(window)) {
        return instance::sendRequest(window->remoteClassName, window->title, instance::RequestKind::Open, hostPath);
    }
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!isLiveLocked(window)) return false;
        queueOpenRequest(window, hostPath);
    }
    wakeHost();
    return true;
}

void paintPendingWindows() {
    while (Window* window = firstWindowToPaint()) paintNow(window);
}

// The event carries no path, so its handler calls this to get the oldest one. False leaves
// hostPath as it was.
bool takeOpenRequest(std::string& hostPath) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.openRequests.empty()) return false;
    hostPath = std::move(shared.openRequests.front());
    shared.openRequests.pop_front();
    return true;
}

bool hasQueuedEvents() {
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Invalid windows and due timers don't count here, though takeEvent would find them.
    return !shared.events.empty() || shared.quitRequested;
}

// Calls the handler directly, ahead of anything queued. isWindow has released the mutex by then,
// so the handler is free to post events. A window that is gone or belongs to another process
// answers 0.
intptr_t sendEvent(Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    if (!isWindow(window) || window->remote) return 0;
    return window->windowClass->handler(window, type, first, second);
}

bool postEvent(Window* window, uint32_t type, uintptr_t first, intptr_t second) {
    if (window && isRemoteStandIn(window)) {
        // The channel carries the private close and nothing else that could be posted.
        if (type != EVENT_PRIVATE_CLOSE) return false;
        return instance::sendRequest(window->remoteClassName, window->title, instance::RequestKind::Close);
    }
    return queueEvent(window, type, first, second);
}

// Sets a flag instead of queuing an event, so events already waiting are taken first. A second
// call before the flag is taken replaces the exit code.
void postQuit(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.quitRequested = true;
        shared.quitCode = exitCode;
    }
    wakeHost();
}

intptr_t defaultHandler(Window* window, uint32_t type, uintptr_t, intptr_t) {
    switch (type) {
    case EVENT_CLOSE:
        // The window is freed by this, so nothing may read it afterwards.
        destroyWindow(window);
        return 0;
    // beginPaint validates the area even though nothing is drawn. Without it the window would be
    // offered for painting again at each take, and timers would never get their turn.
    case EVENT_PAINT: {
        PaintInfo paint;
        beginPaint(window, paint);
        endPaint(window, paint);
        return 0;
    }
    case EVENT_REMOTE_RAISE:
        raiseFromRequest(window);
        return 0;
    default:
        return 0;
    }
}

// Blocks until there is an event (true) or a quit request (false, with exitCode set). The time is
// read afresh on each turn, so a timer that came due during the wait is found.
bool takeEvent(Event& event, int& exitCode) {
    for (;;) {
        switch (nextReadyEvent(event, exitCode, host::now())) {
        case Ready::Event:
            return true;
        case Ready::Quit:
            return false;
        case Ready::Nothing:
            if (beforeWaitHook) {
                beforeWaitHook();
                // The break leaves the switch only; the loop then takes what the hook posted
                // instead of sleeping on it.
                if (hasQueuedEvents()) break;  // what it posted comes first
            }
            // The result isn't needed, as the next turn looks at every source again.
            host::waitForInput(waitBeforeNextTimer());
            break;
        }
    }
}

void setBeforeWaitHook(void (*hook)()) { beforeWaitHook = hook; }

// Searches stored events only, so paints and timers made on demand are not found. Both type bounds
// are included, a null filter accepts any window, and the first match in arrival order is removed
// even from behind others. It never waits.
bool peekRemoveEvent(Event& event, Window* filter, uint32_t firstType, uint32_t lastType) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto& events = shared.events;
    auto found = std::find_if(events.begin(), events.end(), [&](const Event& candidate) {
        return (!filter || candidate.window == filter) && candidate.type >= firstType && candidate.type <= lastType;
    });
    if (found == events.end()) return false;
    event = *found;
    events.erase(found);
    return true;
}

intptr_t dispatchEvent(const Event& event) {
    // Asked again because the window may have been destroyed after the event was taken from the
    // queue.
    if (!isWindow(event.window) || event.window->remote) return 0;
    switch (event.type) {
    case EVENT_PAINT:
        return paintNow(event.window);
    case EVENT_REMOTE_RAISE:
        // Handled here so that it works whatever the window's handler passes on.
        raiseFromRequest(event.window);
        return 0;
    default:
        return sendEvent(event.window, event.type, event.first, event.second);
    }
}

// Works until nothing is ready and never waits. True means go on; false means quit, with exitCode
// set.
bool processReadyEvents(int& exitCode) {
    // Timers due by the start only: one that comes due again while we work waits for the next call.
    uint32_t deadline = host::now();
    Event event;
    for (;;) {
        // With a deadline of 1000, a timer of period 10 handled at 1000 is next due at 1010. Even
        // if its handler takes 15 ms, 1010 lies past the deadline and the loop can end.
        switch (nextReadyEvent(event, exitCode, deadline)) {
        case Ready::Event:
            dispatchEvent(event);
            break;
        case Ready::Quit:
            return false;
        case Ready::Nothing:
            return true;
        }
    }
}

// Starting a timer that exists gives it the new period and restarts its wait. Answers 0 for a
// window that is gone, being destroyed or in another process.
int startTimer(Window* window, int identifier, uint32_t periodMs) {
    if (!isWindow(window) || window->remote || window->destroying) return 0;
    // A period of 0 would make the timer due again in the same millisecond, and processReadyEvents
    // could go round without end.
    uint32_t period = std::max<uint32_t>(periodMs, 1);
    uint32_t due = host::now() + period;
    for (Timer& timer : timers) {
        if (timer.window == window && timer.identifier == identifier) {
            timer.periodMs = period;
            timer.due = due;
            return identifier;
        }
    }
    timers.push_back(Timer{window, identifier, period, due});
    return identifier;
}

// Timer events are never stored, so once this returns the queue holds no late one from this timer.
bool stopTimer(Window* window, int identifier) {
    auto found = std::find_if(timers.begin(), timers.end(), [&](const Timer& timer) {
        return timer.window == window && timer.identifier == identifier;
    });
    if (found == timers.end()) return false;
    timers.erase(found);
    return true;
}

void setQuitCommand(uint16_t identifier) { quitCommand = identifier; }

void deliverPointer(uint32_t eventType, int x, int y) {
    Window* target = capture;
    // A pen-down picks the window under the point even if a capture is still held; other events go
    // to the capturing window when there is one.
    if (!target || eventType == EVENT_PEN_DOWN) target = windowAtDisplayPoint(x, y);
    if (!target) return;
    if (eventType == EVENT_PEN_DOWN) capture = target;
    // Cleared after the target was chosen, so the window that got the pen-down also gets the
    // pen-up, wherever that happens.
    if (eventType == EVENT_PEN_UP) capture = nullptr;
    Point origin = clientOrigin(target);
    // For a client origin of (40, 30), display point (50, 25) becomes (10, -5). A captured pen can
    // leave the client area, so handlers must expect negative or too large positions.
    queueEvent(target, eventType, 0, makePositionWord(x - origin.x, y - origin.y));
}

// The target is settled now, not when the event is taken, so a later change of focus doesn't
// redirect a key already queued. With neither a focused nor a display window the key is dropped.
void deliverKey(uint32_t keyCode) {
    Window* target = focusedWindow();
    if (!target) target = displayWindow();
    if (target) queueEvent(target, EVENT_KEY_DOWN, keyCode, 0);
}

void deliverKeyUp(uint32_t keyCode) {
    Window* target = focusedWindow();
    if (!target) target = displayWindow();
    if (target) queueEvent(target, EVENT_KEY_UP, keyCode, 0);
}

void deliverCharacter(char32_t character) {
    Window* target = focusedWindow();
    if (!target) target = displayWindow();
    if (target) queueEvent(target, EVENT_CHARACTER, uintptr_t(character), 0);
}

void deliverWheel(double notches) {
    double& pending = pendingWheelNotches;
    pending += notches;
    // Toward zero, so that a turn back first cancels what is pending; the allowance keeps ten
    // tenths a whole notch.
    const int whole = int(pending + (pending < 0 ? -WHEEL_ROUNDING_ALLOWANCE : WHEEL_ROUNDING_ALLOWANCE));
    if (whole == 0) return;
    // Two turns of 0.6 give 1.2: one notch goes out and 0.2 stays. A turn of -1 then leaves -0.8
    // and sends nothing. Whole notches are taken off even when there is no window to receive them.
    pending -= whole;
    Window* display = displayWindow();
    // Cast through intptr_t to keep the sign: the handler gets a backward turn by casting `first`
    // back to intptr_t.
    if (display) queueEvent(display, EVENT_WHEEL, uintptr_t(intptr_t(whole)), 0);
}

// Only queues the request, so the program decides what happens: its own command when
// setQuitCommand gave one, otherwise EVENT_CLOSE, which defaultHandler answers by destroying the
// window.
void deliverQuitRequest() {
    Window* display = displayWindow();
    if (!display) return;
    if (quitCommand != 0) {
        queueEvent(display, EVENT_COMMAND, makeCommand(quitCommand, 0), 0);
    } else {
        queueEvent(display, EVENT_CLOSE, 0, 0);
    }
}

}  // namespace platform
