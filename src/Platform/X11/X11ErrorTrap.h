#pragma once

#include <X11/Xlib.h>

// Catches the protocol errors of one display's requests while it lives, instead of
// letting Xlib's default handler end the process (a window can vanish between the moment
// we learn its id and the moment we read it). Main thread only; traps do not nest.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request so far; true when none failed.
    bool succeeded();

private:
    Display* m_display;
    XErrorHandler m_previous;
};
