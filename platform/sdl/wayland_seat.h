// Whether the Wayland display that SDL would start on offers a seat.
#pragma once

namespace platform::sdl_host {

enum class WaylandSeat {
    NoDisplay,  // no Wayland display answers
    Offered,
    Missing,    // a compositor without keyboard, pointer or touch (a headless one)
};

// Connects to the display SDL would use (WAYLAND_DISPLAY, else wayland-0) and asks its globals.
WaylandSeat probeWaylandSeat();

}  // namespace platform::sdl_host
