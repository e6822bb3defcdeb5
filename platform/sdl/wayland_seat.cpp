// Asks a Wayland compositor for its seat before SDL starts on it: SDL 2.26 (Debian 12's) takes
// the seat for granted when its Wayland video starts and crashes on a compositor that offers
// none, such as a headless one.
#include "platform/sdl/wayland_seat.h"

#include <wayland-client.h>

#include <cstring>

namespace platform::sdl_host {

namespace {

void noteGlobal(void* seatFound, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(seatFound) = true;
}

void ignoreRemovedGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER{noteGlobal, ignoreRemovedGlobal};

}  // namespace

WaylandSeat probeWaylandSeat() {
    wl_display* connection = wl_display_connect(nullptr);
    if (!connection) return WaylandSeat::NoDisplay;
    bool seatFound = false;
    wl_registry* registry = wl_display_get_registry(connection);
    bool answered = false;
    if (registry) {
        wl_registry_add_listener(registry, &REGISTRY_LISTENER, &seatFound);
        // Every global is announced before the reply to the round trip.
        answered = wl_display_roundtrip(connection) >= 0;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(connection);
    if (!answered) return WaylandSeat::NoDisplay;
    return seatFound ? WaylandSeat::Offered : WaylandSeat::Missing;
}

}  // namespace platform::sdl_host
