#pragma once

#include <X11/Xlib.h>
#include <memory>

// A short-lived connection of our own. A fresh one per operation always sees the current
// keymap and never leaves unread events behind.
struct X11DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using X11Display = std::unique_ptr<Display, X11DisplayClose>;

inline X11Display openX11Display()
{
    return X11Display(XOpenDisplay(nullptr));
}
