// The SDL host: the display as a resizable desktop window, the mouse, touch and keyboard as the
// handheld's stylus and keys, and SDL audio as the sound output. SDL's own environment variables
// choose its drivers (Xvfb, offscreen, dummy or disk audio). Audio lives in audio.cpp.
//
// SDL starts on first use. The framebuffer is shown at the largest whole scale that fits the
// window, centred on black, and presented only when the program slept or waited after drawing
// or the desktop asked for it: an idle player costs nothing but its timer.
#include <SDL.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/host.h"
#include "platform/sdl/message_box.h"
#include "platform/sdl/wayland_seat.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

constexpr int PREFERRED_SCALE = 2;
constexpr int DESKTOP_SHARE_PERCENT = 90;  // leave room for the panels and the title bar
constexpr uint32_t KEEP_AWAKE_MS = 60000;
constexpr int DISPLAY_CONNECT_TRIES = 5;
constexpr uint32_t DISPLAY_RETRY_MS = 200;

struct Display {
    bool eventsTried = false;
    bool eventsReady = false;
    bool videoTried = false;
    bool videoReady = false;
    SDL_Window* window = nullptr;
    SDL_Surface* source = nullptr;  // wraps the framebuffer
    std::string title;
    std::vector<uint32_t> icon;  // ARGB
    int iconWidth = 0;
    int iconHeight = 0;
    bool shown = false;
    bool wholeWindowStale = true;  // bars and picture both need drawing
    bool penDown = false;
    int lastPenX = 0;
    int lastPenY = 0;
    bool screenSaverHeld = false;
    uint32_t keptAwakeAt = 0;
    bool traceFirstFrame = false;
    bool firstFrameTraced = false;
    bool tracePresents = false;
    bool quitForNoDisplay = false;
    bool quitRequested = false;  // the close button or a signal asked for the ordered quit
};
Display display;
std::atomic<uint32_t> wakeEventType{0};  // read by interruptWait on other threads

struct PresentTrace {
    uint64_t count = 0;
    uint64_t totalNanoseconds = 0;
    uint64_t longestNanoseconds = 0;
};
PresentTrace presentTrace;

uint64_t nanosecondsNow(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

void printPresentTrace() {
    if (presentTrace.count == 0) return;
    std::fprintf(stderr, "presents: %llu, mean %.1f us, longest %.1f us\n", static_cast<unsigned long long>(presentTrace.count),
                 double(presentTrace.totalNanoseconds) / double(presentTrace.count) / 1000.0,
                 double(presentTrace.longestNanoseconds) / 1000.0);
}

bool ensureEvents() {
    if (display.eventsTried) return display.eventsReady;
    display.eventsTried = true;
    // The close button is the ordered quit, as the player's own "Sleep" is; SDL must not add its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A 240 x 320 picture needs no GPU: the plain window framebuffer starts faster and wakes
    // no renderer threads.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM become SDL_QUIT once the event subsystem runs.
    display.eventsReady = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    if (display.eventsReady) wakeEventType = SDL_RegisterEvents(1);
    display.traceFirstFrame = std::getenv("RAVU_TRACE_FIRST_FRAME") != nullptr;
    display.tracePresents = std::getenv("RAVU_TRACE_PRESENT") != nullptr;
    if (display.tracePresents) std::atexit(printPresentTrace);
    return display.eventsReady;
}

constexpr const char* WAYLAND_DRIVER = "wayland";
constexpr const char* X11_DRIVER = "x11";

// SDL's drivers to try, as SDL reads them: comma-separated, empty for its own order.
std::vector<std::string> videoDrivers() {
    std::vector<std::string> drivers;
    const char* list = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    for (const char* start = list ? list : ""; *start;) {
        const char* end = std::strchr(start, ',');
        const size_t length = end ? size_t(end - start) : std::strlen(start);
        if (length > 0) drivers.emplace_back(start, length);
        start += length + (end ? 1 : 0);
    }
    return drivers;
}

// A compositor without a seat can't be started on (SDL crashes there) nor used (no input
// reaches the player): SDL is turned to the other drivers it was given, or to X11 where there
// is an X display, else the player ends saying why. It is asked only when SDL would try Wayland.
void passOverSeatlessWayland() {
    std::vector<std::string> drivers = videoDrivers();
    const bool ownOrder = drivers.empty();
    if (!ownOrder && std::find(drivers.begin(), drivers.end(), WAYLAND_DRIVER) == drivers.end()) return;
    // Without either there is no Wayland display to find, and libwayland would say so on stderr.
    if (!std::getenv("WAYLAND_DISPLAY") && !std::getenv("XDG_RUNTIME_DIR")) return;
    if (sdl_host::probeWaylandSeat() != sdl_host::WaylandSeat::Missing) return;
    if (ownOrder) {
        if (const char* x11 = std::getenv("DISPLAY"); x11 && *x11) drivers.emplace_back(X11_DRIVER);
    } else {
        drivers.erase(std::remove(drivers.begin(), drivers.end(), WAYLAND_DRIVER), drivers.end());
    }
    if (drivers.empty()) {
        // Still at the start: nothing the user did is lost.
        std::fprintf(stderr, "%s: the Wayland display offers no seat (no keyboard, pointer or touch), so no window can be used there\n",
                     program_invocation_short_name);
        std::exit(EXIT_FAILURE);
    }
    std::string others;
    for (const std::string& driver : drivers) others += (others.empty() ? "" : ",") + driver;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, others.c_str(), SDL_HINT_OVERRIDE);
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

bool ensureVideo() {
    if (display.videoTried) return display.videoReady;
    display.videoTried = true;
    ensureEvents();
    passOverSeatlessWayland();
    // Xvfb under load drops a new connection unread when it takes the descriptor of a client
    // that has just left; the client's first write then raises SIGPIPE, which would end the
    // player before the retry below. Broken connections are errors here: every socket of the
    // player's own already writes with MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);
    // A display server under load refuses a share of new connections (Xvfb on two busy cores,
    // about 1 in 25): a display that is named is asked again before the player gives up.
    const bool displayNamed = named("DISPLAY") || named("WAYLAND_DISPLAY");
    for (int attempt = 1;; ++attempt) {
        display.videoReady = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // SDL falls back to its invisible driver when there is no desktop; only a user who asked
        // for it (tests, benchmarks) wants a player nobody can see.
        const char* driver = display.videoReady ? SDL_GetCurrentVideoDriver() : nullptr;
        const bool invisible = driver && !std::getenv("SDL_VIDEODRIVER") && std::strcmp(driver, "offscreen") == 0;
        if (display.videoReady && !invisible) break;
        std::string why = invisible ? "set DISPLAY or WAYLAND_DISPLAY" : SDL_GetError();
        if (invisible) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            display.videoReady = false;
            if (displayNamed) why = "the display that DISPLAY or WAYLAND_DISPLAY names did not answer";
        }
        if (!displayNamed || attempt == DISPLAY_CONNECT_TRIES) {
            std::fprintf(stderr, "%s: no display (%s)\n", program_invocation_short_name, why.c_str());
            return false;
        }
        SDL_Delay(DISPLAY_RETRY_MS);
    }
    // SDL's Wayland driver has no window framebuffer of its own: the window's surface is shown
    // through a renderer there, or not at all.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, WAYLAND_DRIVER) == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    return true;
}

int initialScale() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return PREFERRED_SCALE;
    int fits = std::min(usable.w * DESKTOP_SHARE_PERCENT / 100 / DISPLAY_WIDTH, usable.h * DESKTOP_SHARE_PERCENT / 100 / DISPLAY_HEIGHT);
    return std::clamp(fits, 1, PREFERRED_SCALE);
}

void applyIcon() {
    if (!display.window || display.icon.empty()) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(display.icon.data(), display.iconWidth, display.iconHeight, 32,
                                                              display.iconWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(display.window, surface);
    SDL_FreeSurface(surface);
}

bool ensureWindow() {
    if (display.window) return true;
    if (!ensureVideo()) return false;
    int scale = initialScale();
    display.window = SDL_CreateWindow(display.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, DISPLAY_WIDTH * scale,
                                      DISPLAY_HEIGHT * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!display.window) {
        std::fprintf(stderr, "%s: no window (%s)\n", program_invocation_short_name, SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(display.window, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    // Without a renderer (no EGL) a Wayland window would stay empty for ever; still at the start.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), WAYLAND_DRIVER) == 0 && !SDL_GetWindowSurface(display.window)) {
        std::fprintf(stderr, "%s: can't draw on this Wayland display (%s); SDL_VIDEODRIVER=x11 uses XWayland\n",
                     program_invocation_short_name, SDL_GetError());
        std::exit(EXIT_FAILURE);
    }
    display.source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(framebuffer()), DISPLAY_WIDTH, DISPLAY_HEIGHT, 32,
                                                        DISPLAY_WIDTH * 4, SDL_PIXELFORMAT_RGB888);
    applyIcon();
    return true;
}

// Where the framebuffer lies in a window of this size.
SDL_Rect pictureRect(int windowWidth, int windowHeight) {
    int scale = std::max(1, std::min(windowWidth / DISPLAY_WIDTH, windowHeight / DISPLAY_HEIGHT));
    SDL_Rect rect{(windowWidth - DISPLAY_WIDTH * scale) / 2, (windowHeight - DISPLAY_HEIGHT * scale) / 2, DISPLAY_WIDTH * scale,
                  DISPLAY_HEIGHT * scale};
    return rect;
}

void traceFirstFrame() {
    display.firstFrameTraced = true;
    uint64_t wall = nanosecondsNow(CLOCK_REALTIME);
    std::fprintf(stderr, "first frame at %llu.%09llu\n", static_cast<unsigned long long>(wall / 1000000000ull),
                 static_cast<unsigned long long>(wall % 1000000000ull));
}

void present() {
    // Take the flag even while hidden, so that what was drawn meanwhile isn't shown late twice.
    bool changed = takeFramebufferChanged();
    if (!display.window || !display.shown || !display.source) return;
    if (!changed && !display.wholeWindowStale) return;
    uint64_t started = display.tracePresents ? nanosecondsNow(CLOCK_MONOTONIC) : 0;
    SDL_Surface* surface = SDL_GetWindowSurface(display.window);
    if (!surface) return;
    SDL_Rect target = pictureRect(surface->w, surface->h);
    if (display.wholeWindowStale) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (target.w == DISPLAY_WIDTH) {
        SDL_BlitSurface(display.source, nullptr, surface, &target);
    } else {
        SDL_BlitScaled(display.source, nullptr, surface, &target);  // nearest neighbour
    }
    if (display.wholeWindowStale) {
        SDL_UpdateWindowSurface(display.window);
    } else {
        SDL_UpdateWindowSurfaceRects(display.window, &target, 1);
    }
    display.wholeWindowStale = false;
    if (display.tracePresents) {
        uint64_t spent = nanosecondsNow(CLOCK_MONOTONIC) - started;
        ++presentTrace.count;
        presentTrace.totalNanoseconds += spent;
        presentTrace.longestNanoseconds = std::max(presentTrace.longestNanoseconds, spent);
    }
    if (display.traceFirstFrame && !display.firstFrameTraced) traceFirstFrame();
}

// A window pixel as a display pixel; points outside the picture are held at its edge, as a
// stylus can't leave the screen.
void displayPoint(int windowX, int windowY, int& x, int& y) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(display.window, &width, &height);
    SDL_Rect picture = pictureRect(width, height);
    int scale = picture.w / DISPLAY_WIDTH;
    x = std::clamp((windowX - picture.x) / scale, 0, DISPLAY_WIDTH - 1);
    y = std::clamp((windowY - picture.y) / scale, 0, DISPLAY_HEIGHT - 1);
}

void penEvent(uint32_t type, int windowX, int windowY) {
    displayPoint(windowX, windowY, display.lastPenX, display.lastPenY);
    deliverPointer(type, display.lastPenX, display.lastPenY);
}

uint32_t keyCodeOf(SDL_Keycode key) {
    switch (key) {
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_UP: return KEY_UP;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_SPACE: return KEY_SELECT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KEY_RETURN;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_PAGEUP: return KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_END: return KEY_END;
    case SDLK_AUDIOPLAY: return KEY_MEDIA_PLAY;
    case SDLK_AUDIOSTOP: return KEY_MEDIA_STOP;
    case SDLK_AUDIONEXT: return KEY_MEDIA_NEXT;
    case SDLK_AUDIOPREV: return KEY_MEDIA_PREVIOUS;
    default: return 0;
    }
}

// A held key that stands for a button tap would tap it again and again: only the movement
// keys repeat.
bool repeats(uint32_t code) {
    return code == KEY_LEFT || code == KEY_UP || code == KEY_RIGHT || code == KEY_DOWN || code == KEY_PAGE_UP ||
           code == KEY_PAGE_DOWN;
}

// Each printable character of the typed text; a space is the Select key, not a character.
bool deliverTypedText(const char* text) {
    bool delivered = false;
    for (const unsigned char* unit = reinterpret_cast<const unsigned char*>(text); *unit;) {
        char32_t character = *unit;
        int length = 1;
        if (character >= 0xF0) {
            character &= 0x07;
            length = 4;
        } else if (character >= 0xE0) {
            character &= 0x0F;
            length = 3;
        } else if (character >= 0xC0) {
            character &= 0x1F;
            length = 2;
        }
        int taken = 1;
        while (taken < length && (unit[taken] & 0xC0) == 0x80) character = (character << 6) | (unit[taken++] & 0x3F);
        unit += taken;
        if (taken != length || character <= U' ' || character == 0x7F) continue;
        deliverCharacter(character);
        delivered = true;
    }
    return delivered;
}

// Notches toward the user turn the wheel clockwise.
double wheelNotches(const SDL_MouseWheelEvent& wheel) {
    double notches = -double(wheel.preciseY);
    return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches : notches;
}

// Hands one SDL event to the platform; answers whether it was input for the program.
bool handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        display.quitRequested = true;
        deliverQuitRequest();
        return true;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            display.quitRequested = true;
            deliverQuitRequest();
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            display.wholeWindowStale = true;
            return false;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The button's release may go to another window: lift the pen here.
            if (display.penDown) {
                display.penDown = false;
                deliverPointer(EVENT_PEN_UP, display.lastPenX, display.lastPenY);
                return true;
            }
            return false;
        default:
            return false;
        }
    // Touch reaches us as SDL's mouse events synthesised from the first finger.
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT || display.penDown) return false;
        display.penDown = true;
        penEvent(EVENT_PEN_DOWN, event.button.x, event.button.y);
        return true;
    case SDL_MOUSEMOTION:
        if (!display.penDown) return false;
        penEvent(EVENT_PEN_MOVE, event.motion.x, event.motion.y);
        return true;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || !display.penDown) return false;
        display.penDown = false;
        penEvent(EVENT_PEN_UP, event.button.x, event.button.y);
        return true;
    case SDL_KEYDOWN: {
        uint32_t code = keyCodeOf(event.key.keysym.sym);
        if (code == 0 || (event.key.repeat && !repeats(code))) return false;
        deliverKey(code);
        return true;
    }
    case SDL_KEYUP: {
        uint32_t code = keyCodeOf(event.key.keysym.sym);
        if (code == 0) return false;
        deliverKeyUp(code);
        return true;
    }
    case SDL_TEXTINPUT:
        return deliverTypedText(event.text.text);
    case SDL_MOUSEWHEEL:
        if (event.wheel.which == SDL_TOUCH_MOUSEID) return false;
        deliverWheel(wheelNotches(event.wheel));
        return true;
    default:
        return false;
    }
}

bool drainEvents() {
    bool arrived = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) arrived = handle(event) || arrived;
    return arrived;
}

void letScreenSaverBack() {
    if (display.screenSaverHeld && host::now() - display.keptAwakeAt >= KEEP_AWAKE_MS) {
        SDL_EnableScreenSaver();
        display.screenSaverHeld = false;
    }
}

}  // namespace

namespace host {

uint32_t now() { return SDL_GetTicks(); }

void sleep(uint32_t milliseconds) {
    if (display.eventsReady) present();
    SDL_Delay(milliseconds);
    // Held buttons poll for the pen's release while they sleep.
    if (display.eventsReady) drainEvents();
}

bool waitForInput(uint32_t timeoutMs) {
    if (!ensureEvents()) {
        SDL_Delay(timeoutMs);
        return false;
    }
    present();
    letScreenSaverBack();
    // Without a display nobody could ever use or close the player: end it in order.
    if (display.videoTried && !display.videoReady && !display.quitForNoDisplay) {
        display.quitForNoDisplay = true;
        deliverQuitRequest();
        return true;
    }
    if (hasQueuedEvents()) return drainEvents();
    SDL_Event event;
    bool arrived = false;
    if (SDL_WaitEventTimeout(&event, int(std::min<uint32_t>(timeoutMs, INT_MAX)))) arrived = handle(event);
    return drainEvents() || arrived;
}

void showDisplay() {
    if (!ensureWindow()) return;
    display.shown = true;
    SDL_ShowWindow(display.window);
    display.wholeWindowStale = true;
    present();
}

void hideDisplay() {
    if (!display.window) return;
    display.shown = false;
    SDL_HideWindow(display.window);
}

void raiseDisplay() {
    if (!display.window) return;
    SDL_RaiseWindow(display.window);
}

void setDisplayTitle(const std::string& titleUtf8) {
    display.title = titleUtf8;
    if (ensureWindow()) SDL_SetWindowTitle(display.window, titleUtf8.c_str());
}

void setDisplayIcon(const uint32_t* pixels, const uint8_t* alpha, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return;
    display.icon.resize(size_t(width) * size_t(height));
    for (size_t index = 0; index < display.icon.size(); ++index) {
        uint32_t opacity = alpha ? alpha[index] : 255;
        display.icon[index] = (opacity << 24) | (pixels[index] & 0x00FFFFFF);
    }
    display.iconWidth = width;
    display.iconHeight = height;
    applyIcon();
}

// A driver that draws for nobody (dummy, offscreen): a box there would wait for a click that
// can't come, so its text goes to standard error instead.
namespace {
bool videoSeenByNobody() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}
}  // namespace

bool showMessageBox(const std::string& captionUtf8, const std::string& textUtf8) {
    if (!ensureVideo() || videoSeenByNobody()) return false;
    // A quit asked for already (a signal during the start) would wait behind a box nobody expects.
    drainEvents();
    if (display.quitRequested) return false;
    // The box stands over the painted window, not a black one.
    present();
    SDL_Window* owner = display.shown ? display.window : nullptr;
    MessageBoxEnd end = runMessageBox(owner, captionUtf8, textUtf8, [] {
        display.wholeWindowStale = true;
        present();
    });
    if (end == MessageBoxEnd::NotShown) return false;
    // A signal or the close button while the box showed: the ordered quit, as at any other time.
    if (end == MessageBoxEnd::QuitAsked) {
        display.quitRequested = true;
        deliverQuitRequest();
    }
    return true;
}

bool displayMissing() { return display.videoTried && !display.videoReady; }

void keepAwake() {
    if (!display.videoReady) return;
    if (!display.screenSaverHeld) SDL_DisableScreenSaver();
    display.screenSaverHeld = true;
    display.keptAwakeAt = now();
}

// A post from another thread: wake the wait so the event is taken now.
void interruptWait() {
    uint32_t type = wakeEventType;
    if (type == 0 || type == uint32_t(-1)) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

}  // namespace host

}  // namespace platform
