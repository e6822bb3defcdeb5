/* Asks a window to close the way a window manager's close button does (WM_DELETE_WINDOW).
 * An X server under load refuses a share of new connections (Xvfb on two busy cores, about 1
 * in 25): the connection is tried again for a few seconds, and a close that could not be sent
 * ends with 1, so that it is never taken for one the player lost. */
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { CONNECT_TRIES = 50, RETRY_NANOSECONDS = 100000000 };

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    /* A connection the server drops unread breaks at the first write: an error to retry, not the end. */
    signal(SIGPIPE, SIG_IGN);
    Display* display = NULL;
    for (int attempt = 0; attempt < CONNECT_TRIES && !display; ++attempt) {
        if (attempt > 0) {
            struct timespec pause = {0, RETRY_NANOSECONDS};
            nanosleep(&pause, NULL);
        }
        display = XOpenDisplay(NULL);
    }
    if (!display) {
        fprintf(stderr, "close_window: no display\n");
        return 1;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
