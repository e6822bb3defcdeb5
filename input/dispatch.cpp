// Pen, key, list-notification and timer handling of the main window, by screen mode.
//
// Three places block the event loop on purpose: the pause after a list step (so the list moves
// at most about ten rows a second however fast the pen turns) and the rewind and fast-forward
// loops of a held Back or Forward, which run until the pen lifts. The mouse's scroll wheel
// steps without the pause: each notch is a step a person meant.
#include "input/dispatch.h"

#include <algorithm>

#include "app/app_state.h"
#include "display/now_playing.h"
#include "display/slide.h"
#include "display/status_bar.h"
#include "input/wheel.h"
#include "menus/menus.h"
#include "platform/list_control.h"
#include "platform/resources.h"
#include "platform/sound/sound.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/transport.h"

namespace {

constexpr int LIST_WHEEL_THRESHOLD_DEGREES = 10;
constexpr int BAR_WHEEL_THRESHOLD_DEGREES = 3;  // volume and seek
constexpr int VOLUME_STEP_WHEEL = 1;
constexpr int VOLUME_STEP_KEY = 5;
constexpr int VOLUME_MIN = 0;
constexpr int VOLUME_CLICK_MULTIPLE = 10;
constexpr int SEEK_STEP_SECONDS = 4;
constexpr uint32_t LIST_STEP_PAUSE_MS = 100;
constexpr int STATUS_REFRESH_TICKS = 5;
constexpr int VOLUME_IDLE_TICKS = 2;
constexpr int SEEK_IDLE_TICKS = 3;
// A pen-down on a button sets holdKind to the ticks its hold waits; what the hold then does
// follows from where the pen went down.
constexpr int32_t NO_HOLD = 0;
constexpr int32_t SKIP_HOLD_TICKS = 1;  // Back or Forward: rewind or fast-forward
constexpr int32_t QUIT_HOLD_TICKS = 2;  // Play/Pause: quit
constexpr uint32_t HOLD_STEP_MS = 200;
constexpr int HOLD_SMALL_STEPS = 4;   // steps 1 to 4 move 5 s
constexpr int HOLD_MEDIUM_STEPS = 8;  // steps 5 to 8 move 15 s, later ones 30 s
constexpr int HOLD_SMALL_SECONDS = 5;
constexpr int HOLD_MEDIUM_SECONDS = 15;
constexpr int HOLD_LARGE_SECONDS = 30;
constexpr const char* CLICK_SOUND = "CLICK";

platform::Point pointOf(intptr_t positionWord) {
    return platform::Point{platform::positionX(positionWord), platform::positionY(positionWord)};
}

bool inside(const platform::Rect& rect, platform::Point point) { return rect.contains(point.x, point.y); }

// With no stream open setting the time has no effect.
void setStreamTimeMs(int milliseconds) {
    SoundStream* stream = appState.streamState.stream;
    if (stream) FSOUND_Stream_SetTime(stream, milliseconds);
}

void redrawPlayBar() { drawPlayBar(paneWindow(PANE_PLAY), PaneFill::DrawOver); }

void enterVolumeScreen() {
    appState.screen = SCREEN_VOLUME;
    platform::Window* playPane = paneWindow(PANE_PLAY);
    slidePane(playPane, SlideDirection::Left, appState.skin.lcdColour);
    platform::invalidate(playPane, nullptr, platform::Erase::None);
}

void changeVolumeTo(int volume) {
    appState.settings.volume = volume;
    redrawPlayBar();
}

void restartTimer() {
    if (appState.timer != 0) {
        platform::stopTimer(appState.mainWindow, TIMER_ID);
        appState.timer = 0;
    }
    appState.timer = platform::startTimer(appState.mainWindow, TIMER_ID, TIMER_PERIOD_MS);
}

// The pen events that queued up while the list paused are dropped, not replayed.
void discardPendingPenEvents() {
    platform::Event event;
    while (platform::peekRemoveEvent(event, appState.mainWindow, platform::EVENT_POINTER_FIRST,
                                     platform::EVENT_POINTER_LAST)) {
    }
}

// Answers whether the selection moved.
bool stepList(int step) {
    platform::Window* list = paneWindow(PANE_LIST);
    const int selected = platform::listGetSelection(list);
    int row = selected + step;
    if (row < 0) row = 0;
    const int last = platform::listCount(list) - 1;
    if (row > last) row = last;
    if (row == selected) return false;

    playClickSound();
    platform::listSetSelection(list, row);
    // Shown with the click and the scroll indicator, before the pause, not after it.
    platform::updateWindow(list);
    drawScrollIndicator(paneWindow(PANE_SCROLL));
    return true;
}

void turnList(int step) {
    if (!stepList(step)) return;
    platform::sleepMs(LIST_STEP_PAUSE_MS);
    discardPendingPenEvents();
}

// The stored volume may be anything the registry held; brought into range before any step,
// so that the step can't overflow.
int storedVolume() { return std::clamp(appState.settings.volume, VOLUME_MIN, VOLUME_MAX); }

void turnVolume(int step) {
    const int old = storedVolume();
    const int volume = std::clamp(old + step * VOLUME_STEP_WHEEL, VOLUME_MIN, VOLUME_MAX);
    if (volume == old) return;
    appState.settings.volume = volume;
    if (volume % VOLUME_CLICK_MULTIPLE == 0) playClickSound();
    redrawPlayBar();
}

// The stream is moved only when the scrub is committed (pen-up or the next tick).
void turnSeek(int step) {
    StreamState& state = appState.streamState;
    PenTracker& pen = appState.pen;
    if (!pen.scrubbing) {
        state.positionSec = streamTimeMs() / 1000;
        pen.scrubbing = true;
    }
    const int position = std::clamp(state.positionSec + SEEK_STEP_SECONDS * step, 0, state.lengthSec);
    if (position == state.positionSec) return;
    state.positionSec = position;
    redrawPlayBar();
}

void commitScrub() {
    appState.pen.scrubbing = false;
    appState.streamState.resumeMs = appState.streamState.positionSec * 1000;
    setStreamTimeMs(appState.streamState.resumeMs);
    ++appState.streamState.seekCount;
}

int holdStepSeconds(int step) {
    if (step > HOLD_MEDIUM_STEPS) return HOLD_LARGE_SECONDS;
    if (step > HOLD_SMALL_STEPS) return HOLD_MEDIUM_SECONDS;
    return HOLD_SMALL_SECONDS;
}

// The pen-up of any window ends the loop and is consumed, so its tap action never runs.
bool takePendingPenUp() {
    platform::Event event;
    return platform::peekRemoveEvent(event, nullptr, platform::EVENT_PEN_UP, platform::EVENT_PEN_UP);
}

// direction -1 rewinds, +1 fast-forwards; each step is measured from where the stream is now,
// since it goes on playing.
void seekWhileHeld(int direction, int& step) {
    StreamState& state = appState.streamState;
    while (!takePendingPenUp()) {
        ++step;
        int position = streamTimeMs() / 1000 + direction * holdStepSeconds(step);
        if (direction < 0 && position < 0) position = 0;
        if (direction > 0 && position > state.lengthSec) position = state.lengthSec;
        state.positionSec = position;
        state.resumeMs = position * 1000;
        setStreamTimeMs(state.resumeMs);
        ++appState.streamState.seekCount;
        if (showsNowPlaying()) redrawPlayBar();
        platform::sleepMs(HOLD_STEP_MS);
    }
}

void runHoldAction() {
    const platform::Point anchor = appState.pen.anchor;
    const ControlRegions& regions = appState.regions;
    int step = 0;
    if (inside(regions.back, anchor)) seekWhileHeld(-1, step);
    if (inside(regions.forward, anchor)) seekWhileHeld(+1, step);
    if (inside(regions.playPause, anchor))
        platform::sendEvent(appState.mainWindow, platform::EVENT_COMMAND, platform::makeCommand(CMD_QUIT, 0), 0);
}

// Counts a pending hold down by one tick; true when its wait is over now.
bool holdComesDue() {
    PenTracker& pen = appState.pen;
    if (pen.holdKind == NO_HOLD) return false;
    return --pen.holdKind <= 0;
}

intptr_t middleOf(const platform::Rect& region) {
    return platform::makePositionWord((region.left + region.right) / 2, (region.top + region.bottom) / 2);
}

// A tap of a button as the stylus makes it: down and up on the middle of its region.
void tapButton(const platform::Rect& region) {
    handlePenDown(middleOf(region));
    handlePenUp(middleOf(region));
}

// The button that a key stands for: Return the centre, Escape and BackSpace Menu; none for another.
const platform::Rect* keyButtonRegion(uint32_t keyCode) {
    const ControlRegions& regions = appState.regions;
    if (keyCode == platform::KEY_RETURN) return &regions.centre;
    if (keyCode == platform::KEY_ESCAPE || keyCode == platform::KEY_BACKSPACE) return &regions.menu;
    return nullptr;
}

void pressKeyButton(uint32_t keyCode) {
    appState.pen.heldKey = keyCode;
    handlePenDown(middleOf(*keyButtonRegion(keyCode)));
}

// The keyboard's media keys stand for the transport buttons, and only while a track is loaded.
void pressMediaKey(uint32_t keyCode) {
    const StreamState& state = appState.streamState;
    if (!state.loaded) return;
    const ControlRegions& regions = appState.regions;
    switch (keyCode) {
    case platform::KEY_MEDIA_PLAY:
        tapButton(regions.playPause);
        return;
    case platform::KEY_MEDIA_STOP:
        if (!state.paused) tapButton(regions.playPause);
        return;
    case platform::KEY_MEDIA_NEXT:
        tapButton(regions.forward);
        return;
    case platform::KEY_MEDIA_PREVIOUS:
        tapButton(regions.back);
        return;
    default:
        return;
    }
}

void returnIdleDisplay() {
    PenTracker& pen = appState.pen;
    if (appState.screen != SCREEN_VOLUME && appState.screen != SCREEN_SEEK) return;
    ++pen.idleTicks;
    const bool volumeDone = appState.screen == SCREEN_VOLUME && pen.idleTicks >= VOLUME_IDLE_TICKS;
    const bool seekDone = appState.screen == SCREEN_SEEK && pen.idleTicks >= SEEK_IDLE_TICKS;
    if (!volumeDone && !seekDone) return;
    appState.screen = SCREEN_PLAYING;
    pen.idleTicks = 0;
    pen.scrubbing = false;
    platform::Window* playPane = paneWindow(PANE_PLAY);
    slidePane(playPane, SlideDirection::Right, appState.skin.lcdColour);
    drawPlayBar(playPane, PaneFill::DrawOver);
}

}  // namespace

void playClickSound() {
    if (appState.settings.clicker) platform::playResourceSound(appState.instance, CLICK_SOUND);
}

void handleKeyDown(uint32_t keyCode) {
    switch (keyCode) {
    case platform::KEY_SELECT:
        togglePause();
        return;
    case platform::KEY_RETURN:
    case platform::KEY_ESCAPE:
    case platform::KEY_BACKSPACE:
        pressKeyButton(keyCode);
        return;
    case platform::KEY_MEDIA_PLAY:
    case platform::KEY_MEDIA_STOP:
    case platform::KEY_MEDIA_NEXT:
    case platform::KEY_MEDIA_PREVIOUS:
        pressMediaKey(keyCode);
        return;
    default:
        break;
    }
    if (appState.screen == SCREEN_LIST) return;

    switch (keyCode) {
    case platform::KEY_LEFT:
        previousTrack();
        return;
    case platform::KEY_RIGHT:
        nextTrack();
        return;
    case platform::KEY_UP:
    case platform::KEY_DOWN: {
        appState.pen.idleTicks = 0;
        if (appState.screen == SCREEN_PLAYING) {
            enterVolumeScreen();
            return;
        }
        const int change = keyCode == platform::KEY_UP ? VOLUME_STEP_KEY : -VOLUME_STEP_KEY;
        const int volume = std::clamp(storedVolume() + change, VOLUME_MIN, VOLUME_MAX);
        if (volume != appState.settings.volume) changeVolumeTo(volume);
        return;
    }
    default:
        return;
    }
}

void handleKeyUp(uint32_t keyCode) {
    PenTracker& pen = appState.pen;
    if (keyCode == 0 || keyCode != pen.heldKey) return;
    pen.heldKey = 0;
    handlePenUp(middleOf(*keyButtonRegion(keyCode)));
}

void handlePenDown(intptr_t positionWord) {
    PenTracker& pen = appState.pen;
    const platform::Point point = pointOf(positionWord);
    pen.anchor = point;
    // The next tick then comes a full second after the pen went down, which times the holds.
    restartTimer();

    const ControlRegions& regions = appState.regions;
    bool hit = true;
    if (inside(regions.back, point) || inside(regions.forward, point))
        pen.holdKind = SKIP_HOLD_TICKS;
    else if (inside(regions.playPause, point))
        pen.holdKind = QUIT_HOLD_TICKS;
    else
        hit = inside(regions.menu, point) || inside(regions.centre, point);
    if (hit) playClickSound();
}

void handlePenMove(intptr_t positionWord) {
    PenTracker& pen = appState.pen;
    pen.idleTicks = 0;
    pen.current = pointOf(positionWord);
    // The anchor decides: a stroke begun on a button or the centre never turns the wheel.
    if (!inside(appState.regions.wheel, pen.anchor) || inside(appState.regions.centre, pen.anchor)) return;

    switch (appState.screen) {
    case SCREEN_LIST: {
        const int step = wheelStep(pen.anchor.x, pen.anchor.y, pen.current.x, pen.current.y, LIST_WHEEL_THRESHOLD_DEGREES);
        if (step == 0) return;
        pen.anchor = pen.current;
        turnList(step);
        return;
    }
    case SCREEN_PLAYING:
        enterVolumeScreen();
        return;
    case SCREEN_VOLUME:
    case SCREEN_SEEK: {
        const int step = wheelStep(pen.anchor.x, pen.anchor.y, pen.current.x, pen.current.y, BAR_WHEEL_THRESHOLD_DEGREES);
        if (step == 0) return;
        pen.anchor = pen.current;
        if (appState.screen == SCREEN_VOLUME)
            turnVolume(step);
        else
            turnSeek(step);
        return;
    }
    default:
        return;
    }
}

void handlePenUp(intptr_t positionWord) {
    PenTracker& pen = appState.pen;
    const platform::Point point = pointOf(positionWord);
    pen.idleTicks = 0;
    pen.holdKind = NO_HOLD;
    pen.anchor = point;
    if (pen.scrubbing && appState.screen == SCREEN_SEEK) commitScrub();

    // The release point decides, not where the pen went down.
    const ControlRegions& regions = appState.regions;
    if (inside(regions.back, point))
        previousTrack();
    else if (inside(regions.playPause, point))
        togglePause();
    else if (inside(regions.forward, point))
        nextTrack();
    else if (inside(regions.menu, point))
        goBack();
    else if (inside(regions.centre, point))
        selectCurrent();
}

void handleWheelNotches(int notches) {
    PenTracker& pen = appState.pen;
    const int direction = notches < 0 ? -1 : 1;
    for (int notch = 0; notch != notches; notch += direction) {
        pen.idleTicks = 0;
        switch (appState.screen) {
        case SCREEN_LIST:
            stepList(direction);
            break;
        case SCREEN_PLAYING:
            enterVolumeScreen();
            break;
        case SCREEN_VOLUME:
            turnVolume(direction);
            break;
        case SCREEN_SEEK:
            turnSeek(direction);
            break;
        default:
            return;
        }
    }
}

void seekTrackTo(int milliseconds) {
    StreamState& state = appState.streamState;
    if (!state.loaded) return;
    const int length = state.stream ? FSOUND_Stream_GetLengthMs(state.stream) : state.lengthSec * 1000;
    const int position = std::clamp(milliseconds, 0, length);
    state.positionSec = position / 1000;
    state.resumeMs = position;
    setStreamTimeMs(position);
    ++appState.streamState.seekCount;
    if (showsNowPlaying()) redrawPlayBar();
}

uint32_t seeksMade() { return appState.streamState.seekCount; }

void handleSelectionChanged() { drawScrollIndicator(paneWindow(PANE_SCROLL)); }

void handleTimerTick() {
    StreamState& state = appState.streamState;
    PenTracker& pen = appState.pen;
    if (FSOUND_File_HasFatalErrorOccurred()) reopenTrack();
    refreshTrackLength();

    if (++appState.ticks >= STATUS_REFRESH_TICKS) {
        appState.ticks = 0;
        drawStatusBar(paneWindow(PANE_STATUS), PaneFill::DrawOver);
        if (state.loaded && !state.paused) platform::resetSystemIdle();
    }

    // A scrub still held when the pen stays down is committed here, and that is all this tick does.
    if (pen.scrubbing && appState.screen == SCREEN_SEEK) {
        pen.idleTicks = 0;
        commitScrub();
        return;
    }

    returnIdleDisplay();

    if ((appState.screen == SCREEN_PLAYING || appState.screen == SCREEN_SEEK) && state.loaded && !state.paused) {
        state.positionSec = streamTimeMs() / 1000;
        redrawPlayBar();
    }

    if (holdComesDue()) runHoldAction();
}
