// MPRIS2 on the session bus with sd-bus.
//
// sd-bus is used on the program's thread only. The host's wait can't watch another file, so a
// waiter thread sleeps in poll() on the bus's socket (and nothing else: no timeout unless sd-bus
// asks for one) and, when the socket has input, marks it and wakes the host's wait, then sleeps
// until the program's thread has taken that input and armed it again. The program's thread
// takes the input in the event loop's before-wait hook: calls become posted requests, property
// reads are answered from the reader's state, and what changed since the last look is announced.
#include "platform/bus/media_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <errno.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/window.h"
#include "platform/window_geometry.h"
#include "platform/window_internal.h"

namespace platform::media {

namespace {

// Publishes the player as an MPRIS object and keeps the desktop's picture of it up to date.
// startMediaBus builds the one Bus object and release takes it down, whether at the end, after a
// failed start or when the connection is lost. State flows outwards: the reader fills
// bus->current, the getters answer from it, and announceChanges compares it with bus->announced.
// Wishes flow inwards: method calls and property writes only post EVENT_MEDIA_REQUEST to the
// display window and change nothing here. The two threads share just the Waiter, whose mutex
// guards the hand-over between waitForBus and beforeWait.
constexpr const char* OBJECT_PATH = "/org/mpris/MediaPlayer2";
constexpr const char* ROOT_INTERFACE = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
// The path MPRIS reserves for saying that there is no current track.
constexpr const char* NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* TRACK_PATH_PREFIX = "/org/mpris/MediaPlayer2/Track/";

// The mutex guards armed, inputReady, stopping, events and timeoutMs. The two descriptors are set
// before the thread starts and stay unchanged until it has been joined, so the thread may use them
// without the lock. One round goes: beforeWait arms, the thread polls and sets inputReady,
// beforeWait takes the input and clears it.
struct Waiter {
    std::mutex mutex;
    std::condition_variable armedChanged;
    // False only until the first beforeWait has run; that first pass takes input without being
    // woken, and from then on inputReady alone decides.
    bool armed = false;
    bool inputReady = false;
    bool stopping = false;
    int busFd = -1;
    short events = POLLIN;
    // As poll takes it: -1 sleeps without a limit, 0 returns at once.
    int timeoutMs = -1;
    int stopFd = -1;  // an eventfd: wakes the poll for stopping
    std::thread thread;
};

// The pointers start null and the descriptors at -1, so release can tell what a start that failed
// halfway had already acquired.
struct Bus {
    sd_bus* connection = nullptr;
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    PlayerIdentity identity;
    StateReader reader = nullptr;
    PlayerState current;    // what the properties answer
    PlayerState announced;  // what the desktop was last told
    Waiter waiter;
};

// Null while the media bus is off. The waiter thread is given the address of the Waiter inside, so
// the object may be deleted only after that thread has been joined.
Bus* bus = nullptr;

void refresh() {
    if (bus->reader) bus->reader(bus->current);
}

// Track 42 gives "/org/mpris/MediaPlayer2/Track/42". onSetPosition compares a client's track with
// this same text, so both directions must keep using this function.
std::string trackPath(const PlayerState& state) {
    if (!state.hasTrack) return NO_TRACK;
    return TRACK_PATH_PREFIX + std::to_string(state.trackId);
}

const char* statusName(Status status) {
    switch (status) {
    case Status::Playing: return "Playing";
    case Status::Paused: return "Paused";
    default: return "Stopped";
    }
}

bool hasTrack() { return bus->current.hasTrack; }

// Used for answering LoopStatus and, in setLoop, for recognising it, so the names read and written
// can't drift apart.
const char* loopName(Loop loop) {
    switch (loop) {
    case Loop::Track: return "Track";
    case Loop::Playlist: return "Playlist";
    default: return "None";
    }
}

// Without a display window the request is dropped, and the caller isn't told.
void postRequest(Request request, intptr_t argument) {
    Window* display = displayWindow();
    if (display) postEvent(display, EVENT_MEDIA_REQUEST, uintptr_t(request), argument);
}

// Calls: each becomes a request on the event loop, answered at once.
int post(sd_bus_message* call, Request request, intptr_t argument) {
    postRequest(request, argument);
    return sd_bus_reply_method_return(call, "");
}

int onRaise(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Raise, 0); }
int onQuit(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Quit, 0); }
int onPlay(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Play, 0); }
int onPause(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Pause, 0); }
int onPlayPause(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::PlayPause, 0); }
int onStop(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Stop, 0); }
int onNext(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Next, 0); }
int onPrevious(sd_bus_message* call, void*, sd_bus_error*) { return post(call, Request::Previous, 0); }

// The offset is in microseconds from the present position and may be negative; it is passed on
// without being limited to the track. A failed read returns its negative error, which sd-bus turns
// into an error reply.
int onSeek(sd_bus_message* call, void*, sd_bus_error*) {
    int64_t offset = 0;
    int read = sd_bus_message_read(call, "x", &offset);
    if (read < 0) return read;
    return post(call, Request::Seek, intptr_t(offset));
}

// Ignored unless it names the current track and lies within it.
int onSetPosition(sd_bus_message* call, void*, sd_bus_error*) {
    const char* track = nullptr;
    int64_t position = 0;
    int read = sd_bus_message_read(call, "ox", &track, &position);
    if (read < 0) return read;
    // The track may have changed since the client last looked, so its path is checked against
    // fresh state. For a track of 180000000 microseconds, that very position is accepted, and
    // 180000001 gets an empty reply with no request posted.
    refresh();
    const PlayerState& state = bus->current;
    if (!hasTrack() || trackPath(state) != track || position < 0 || position > state.lengthUs)
        return sd_bus_reply_method_return(call, "");
    return post(call, Request::SetPosition, intptr_t(position));
}

// Properties.
int appendBoolean(sd_bus_message* reply, bool value) { return sd_bus_message_append(reply, "b", int(value)); }

int getTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return appendBoolean(reply, true);
}
int getFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return appendBoolean(reply, false);
}
int getHasTrack(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return appendBoolean(reply, hasTrack());
}
int getIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", bus->identity.identity.c_str());
}
int getDesktopEntry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", bus->identity.desktopEntry.c_str());
}
// An "as" takes a count followed by that many strings; a count of 0 writes an empty array.
int getNoStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}
// Answers from the state that beforeWait refreshed just before processing the bus, as do the other
// getters that don't refresh for themselves.
int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", statusName(bus->current.status));
}
// Serves Rate, MinimumRate and MaximumRate alike, which tells clients that the speed can't be
// changed.
int getRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}
// The player's volume runs to 100 and the property's to 1.0, so 65 is answered as 0.65.
int getVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", bus->current.volume / 100.0);
}
int getShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return appendBoolean(reply, bus->current.shuffle);
}
int getLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", loopName(bus->current.loop));
}
int getPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    refresh();  // the one property that moves by itself
    return sd_bus_message_append(reply, "x", hasTrack() ? bus->current.positionUs : int64_t(0));
}

// Writes one entry of an a{sv} dictionary: the entry, its key, a variant of the given type, the
// value, then both containers closed from the inside out. The type decides how value is read: "x"
// needs a pointer to int64_t, the others a C string. After the first error the remaining steps are
// skipped and that error is returned.
int appendEntry(sd_bus_message* reply, const char* key, const char* type, const void* value) {
    int result = sd_bus_message_open_container(reply, 'e', "sv");
    if (result >= 0) result = sd_bus_message_append(reply, "s", key);
    if (result >= 0) result = sd_bus_message_open_container(reply, 'v', type);
    if (result >= 0) {
        if (std::strcmp(type, "x") == 0) {
            result = sd_bus_message_append(reply, type, *static_cast<const int64_t*>(value));
        } else if (std::strcmp(type, "as") == 0) {
            // The artist is a list of strings in MPRIS; the single text held here goes out as a
            // list of one.
            result = sd_bus_message_append(reply, type, 1, static_cast<const char*>(value));
        } else {
            result = sd_bus_message_append(reply, type, static_cast<const char*>(value));
        }
    }
    if (result >= 0) result = sd_bus_message_close_container(reply);
    if (result >= 0) result = sd_bus_message_close_container(reply);
    return result;
}

// The track id is written even without a track, then as NO_TRACK, and nothing follows it. With a
// track, title and length are always given, while an empty artist, album or url is left out
// instead of being sent as an empty text.
int getMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    const PlayerState& state = bus->current;
    const std::string track = trackPath(state);
    int result = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (result >= 0) result = appendEntry(reply, "mpris:trackid", "o", track.c_str());
    if (result >= 0 && hasTrack()) {
        result = appendEntry(reply, "xesam:title", "s", state.title.c_str());
        if (result >= 0 && !state.artist.empty()) result = appendEntry(reply, "xesam:artist", "as", state.artist.c_str());
        if (result >= 0 && !state.album.empty()) result = appendEntry(reply, "xesam:album", "s", state.album.c_str());
        if (result >= 0) result = appendEntry(reply, "mpris:length", "x", &state.lengthUs);
        if (result >= 0 && !state.url.empty()) result = appendEntry(reply, "xesam:url", "s", state.url.c_str());
    }
    if (result >= 0) result = sd_bus_message_close_container(reply);
    return result;
}

int setVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error*) {
    double volume = 0;
    int read = sd_bus_message_read(value, "d", &volume);
    if (read < 0) return read;
    // Written as a negation because every comparison with NaN is false; "volume < 0" would let NaN
    // through to the conversion below.
    if (!(volume >= 0)) volume = 0;  // also NaN
    if (volume > 1) volume = 1;
    // Rounds to the nearest whole step: 0.657 gives 65.7 + 0.5 = 66.2, so 66. The property itself
    // changes only once the reader reports the new volume.
    postRequest(Request::SetVolume, intptr_t(volume * 100 + 0.5));
    return 0;
}

int setShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error*) {
    // An int and not a bool, since sd_bus_message_read stores a whole int for "b".
    int shuffle = 0;
    int read = sd_bus_message_read(value, "b", &shuffle);
    if (read < 0) return read;
    postRequest(Request::SetShuffle, shuffle ? 1 : 0);
    return 0;
}

int setLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error* error) {
    const char* name = nullptr;
    int read = sd_bus_message_read(value, "s", &name);
    if (read < 0) return read;
    for (Loop loop : {Loop::None, Loop::Track, Loop::Playlist}) {
        if (std::strcmp(name, loopName(loop)) != 0) continue;
        postRequest(Request::SetLoop, intptr_t(loop));
        return 0;
    }
    // Sets the error for the client and returns a negative value, so an unknown name is refused
    // and no request is posted.
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist, not '%s'", name);
}

// sd-bus keeps a pointer to the table instead of a copy, so it must outlive its slot. The
// properties marked CONST are never announced, which fits here because the identity is set once,
// in startMediaBus.
const sd_bus_vtable ROOT_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", onRaise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", onQuit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", getTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", getTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", getFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", getIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", getDesktopEntry, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getNoStrings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getNoStrings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// A property marked EMITS_CHANGE promises a signal, so each of them has its comparison in
// announceChanges; a new one needs a line there too. Position carries no such flag: clients ask
// for it, and jumps are told by Seeked. Having a track is all that decides the next, previous,
// play, pause and seek abilities.
const sd_bus_vtable PLAYER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Play", "", "", onPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", onPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", onPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", onStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Next", "", "", onNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", onPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", onSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", onSetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", getVolume, setVolume, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", getShuffle, setShuffle, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", getLoop, setLoop, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Position", "x", getPosition, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", getRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", getRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", getRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", getHasTrack, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getHasTrack, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPlay", "b", getHasTrack, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPause", "b", getHasTrack, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanSeek", "b", getHasTrack, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanControl", "b", getTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Declared ahead for beforeWait; the definition stands after release, which it calls.
bool fail(const char* what, int error);

// Compares what getMetadata sends, not just the id, so that a title or length that becomes known
// later for the same track is announced as well. Two states without a track are equal whatever
// their other fields hold.
bool sameTrack(const PlayerState& a, const PlayerState& b) {
    if (!a.hasTrack || !b.hasTrack) return a.hasTrack == b.hasTrack;
    return a.trackId == b.trackId && a.url == b.url && a.title == b.title && a.artist == b.artist && a.album == b.album &&
           a.lengthUs == b.lengthUs;
}

// Tells the desktop what changed since it was last told; the position only by Seeked.
void announceChanges() {
    const PlayerState& now = bus->current;
    PlayerState& told = bus->announced;
    std::vector<const char*> names;
    if (now.status != told.status) names.push_back("PlaybackStatus");
    if (!sameTrack(now, told)) names.push_back("Metadata");
    if (now.volume != told.volume) names.push_back("Volume");
    if (now.shuffle != told.shuffle) names.push_back("Shuffle");
    if (now.loop != told.loop) names.push_back("LoopStatus");
    if (now.hasTrack != told.hasTrack) {
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) names.push_back(name);
    }
    if (!names.empty()) {
        // The list must end in a null pointer. sd-bus fetches the values itself through the
        // getters, so bus->current has to hold the new state by now.
        names.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus->connection, OBJECT_PATH, PLAYER_INTERFACE, const_cast<char**>(names.data()));
    }
    // seeks is compared only for being different, so several jumps between two looks give one
    // signal with the latest position.
    if (now.seeks != told.seeks && now.hasTrack)
        sd_bus_emit_signal(bus->connection, OBJECT_PATH, PLAYER_INTERFACE, "Seeked", "x", now.positionUs);
    // Comes last, since the comparisons above need the old state; copying it whole also carries
    // over the position and the seek count.
    told = now;
}

// sd-bus's timeout is absolute on the monotonic clock; poll wants what is left of it.
int pollTimeoutMs() {
    uint64_t until = 0;
    // No timeout wanted, or none to be had, becomes poll's endless wait.
    if (sd_bus_get_timeout(bus->connection, &until) < 0 || until == UINT64_MAX) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t nowUs = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    if (until <= nowUs) return 0;
    // Rounded up, so that poll doesn't return before the time has come: 1500 microseconds left
    // give 2499 / 1000 = 2 milliseconds, where rounding down would wake at 1.
    uint64_t left = (until - nowUs + 999) / 1000;
    return left > uint64_t(INT32_MAX) ? INT32_MAX : int(left);
}

// Runs on the program's thread each time the event loop is about to wait. State is refreshed and
// changes announced on every pass, but the bus is read only when the waiter has marked input or
// has never been armed. The mutex is held just for the flags, not while sd-bus runs handlers.
void beforeWait() {
    Waiter& waiter = bus->waiter;
    bool take;
    {
        std::lock_guard<std::mutex> lock(waiter.mutex);
        take = waiter.inputReady || !waiter.armed;
    }
    // Before the processing, so that property reads handled there are answered from the present
    // state.
    refresh();
    if (take) {
        int processed;
        // Each call does one piece of work and answers above 0 while there may be more; 0 means
        // everything has been taken, and only then may the waiter sleep again.
        while ((processed = sd_bus_process(bus->connection, nullptr)) > 0) {
        }
        // The bus went away (its daemon ended): a dead socket must not wake the loop forever.
        if (processed < 0) {
            fail("lost the session bus", processed);
            // fail has deleted the Bus, so the waiter reference is dead and nothing below may run.
            // It also joins the waiter thread, which is why no lock is held at that point.
            return;
        }
    }
    announceChanges();
    // Pushes out the replies and signals queued above before the program goes to sleep.
    sd_bus_flush(bus->connection);
    // The waiter hasn't handed anything over and is still armed from an earlier pass, so its poll
    // is left as it is.
    if (!take) return;
    // Asked after processing and flushing, because what sd-bus wants to wait for depends on what
    // is still pending.
    int events = sd_bus_get_events(bus->connection);
    std::lock_guard<std::mutex> lock(waiter.mutex);
    waiter.events = short(events > 0 ? events : POLLIN);
    waiter.timeoutMs = pollTimeoutMs();
    // Both flags change under one lock, together with the events and the timeout, so the thread
    // wakes to a complete set of values.
    waiter.inputReady = false;
    waiter.armed = true;
    waiter.armedChanged.notify_one();
}

void waitForBus(Waiter* waiter) {
    for (;;) {
        pollfd fds[2];
        int timeoutMs;
        {
            std::unique_lock<std::mutex> lock(waiter->mutex);
            // After marking input the thread stops here until beforeWait has cleared the mark;
            // otherwise a socket still holding unread data would make poll return again and again.
            // Testing the flags also covers a notification sent before the wait began.
            waiter->armedChanged.wait(lock, [waiter] { return waiter->stopping || (waiter->armed && !waiter->inputReady); });
            if (waiter->stopping) return;
            // Copied under the lock, so that poll can sleep without holding the mutex that
            // beforeWait needs.
            fds[0] = pollfd{waiter->busFd, waiter->events, 0};
            timeoutMs = waiter->timeoutMs;
        }
        fds[1] = pollfd{waiter->stopFd, POLLIN, 0};
        int ready = poll(fds, 2, timeoutMs);
        // A signal broke the sleep without any input; the flags are unchanged, so the next round
        // polls again at once.
        if (ready < 0 && errno == EINTR) continue;
        if (fds[1].revents) return;
        {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            // Reached on a timeout as well as on input, since sd-bus needs a call to
            // sd_bus_process when its time is up. The mark is set before the host is woken, so the
            // pass that follows finds it.
            waiter->inputReady = true;
        }
        if (host::interruptWait) host::interruptWait();
    }
}

// Takes down whatever exists, in this order: the hook, the thread, the descriptor it polls, the
// slots, the connection, the object. Calling it with nothing started does nothing.
void release() {
    if (!bus) return;
    setBeforeWaitHook(nullptr);
    Waiter& waiter = bus->waiter;
    if (waiter.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            waiter.stopping = true;
        }
        // The thread may be sleeping in either of two places: the notification ends its wait for
        // arming, the eventfd its poll. Both are used because this side doesn't know which.
        waiter.armedChanged.notify_one();
        uint64_t one = 1;
        if (write(waiter.stopFd, &one, sizeof one) < 0) {
        }
        waiter.thread.join();
    }
    // Closed only after the join, as the thread polls this descriptor. busFd is not closed here;
    // it belongs to the connection.
    if (waiter.stopFd >= 0) close(waiter.stopFd);
    sd_bus_slot_unref(bus->rootSlot);
    sd_bus_slot_unref(bus->playerSlot);
    // Sends what is still queued, such as the reply to a last call, before closing.
    if (bus->connection) sd_bus_flush_close_unref(bus->connection);
    delete bus;
    bus = nullptr;
}

// Takes the negative error code of sd-bus and turns it positive for strerror. After it bus is
// null; the false it returns lets startMediaBus report and give up in one statement.
bool fail(const char* what, int error) {
    std::fprintf(stderr, "%s: %s (%s); the desktop's media controls can't reach the player\n", program_invocation_short_name, what,
                 std::strerror(-error));
    release();
    return false;
}

// The characters that RFC 3986 leaves unescaped, plus "/", which has to stay a separator in the
// path.
bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
           byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

}  // namespace

std::string fileUri(const std::string& hostPath) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char byte : hostPath) {
        if (isUnreserved(byte)) {
            uri += char(byte);
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 0x0F];
        }
    }
    return uri;
}

bool startMediaBus(const PlayerIdentity& identity, StateReader reader) {
    // A second call while running succeeds but keeps the first identity and reader.
    if (bus) return true;
    bus = new Bus;
    bus->identity = identity;
    bus->reader = reader;
    int result = sd_bus_open_user(&bus->connection);
    // sd-bus answers "No medium found" (or "No such file") when the desktop runs no session bus.
    if (result == -ENOMEDIUM || result == -ENOENT) {
        std::fprintf(stderr, "%s: there is no session bus, so the desktop's media controls are off\n", program_invocation_short_name);
        release();
        return false;
    }
    if (result < 0) return fail("can't reach the session bus", result);
    const std::string name = std::string(ROOT_INTERFACE) + "." + identity.busSuffix;
    // Both interfaces are published before the name is requested, so a client that sees the name
    // appear finds the object already there.
    result = sd_bus_add_object_vtable(bus->connection, &bus->rootSlot, OBJECT_PATH, ROOT_INTERFACE, ROOT_VTABLE, nullptr);
    if (result >= 0)
        result = sd_bus_add_object_vtable(bus->connection, &bus->playerSlot, OBJECT_PATH, PLAYER_INTERFACE, PLAYER_VTABLE, nullptr);
    if (result < 0) return fail("can't publish on the session bus", result);
    result = sd_bus_request_name(bus->connection, name.c_str(), 0);
    // Queueing for a name that another client holds would leave the player unseen until it lets go.
    const std::string instanceName = name + ".instance" + std::to_string(getpid());
    // With flags 0 a name already held is answered with -EEXIST. The process id then makes a name
    // of its own, so a second player stays reachable beside the first.
    if (result == -EEXIST) result = sd_bus_request_name(bus->connection, instanceName.c_str(), 0);
    if (result < 0) return fail(("can't take the name " + name + " nor " + instanceName).c_str(), result);

    refresh();
    // Starts with nothing to tell: the first pass announces only what has changed since this
    // moment.
    bus->announced = bus->current;
    Waiter& waiter = bus->waiter;
    waiter.busFd = sd_bus_get_fd(bus->connection);
    waiter.stopFd = eventfd(0, EFD_CLOEXEC);
    // The two calls report failure differently: sd_bus_get_fd returns the negative error itself,
    // while eventfd returns -1 and leaves the code in errno.
    if (waiter.busFd < 0 || waiter.stopFd < 0) return fail("can't watch the session bus", waiter.busFd < 0 ? waiter.busFd : -errno);
    // Started only when both descriptors are valid. The thread sleeps until the first beforeWait
    // arms it, so it can't poll before the messages that arrived during the start have been taken.
    waiter.thread = std::thread(waitForBus, &waiter);
    setBeforeWaitHook(beforeWait);
    return true;
}

// Harmless when the bus never started or was lost earlier, as release then finds no Bus.
void stopMediaBus() { release(); }

}  // namespace platform::media
