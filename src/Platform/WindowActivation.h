#pragma once

#include <QtGlobal>

// Bringing one of our top-level windows to the user, as the window manager understands it.
namespace WindowActivation {
// Asks the window manager to activate the X window `window` (_NET_ACTIVE_WINDOW): it
// restores the window when it is minimized, raises it and gives it the focus. Sent as a
// direct request of the user, which the manager's focus-stealing prevention lets through:
// every caller acts on a click, a menu item or a launch the user has just made. Does
// nothing outside an X11 session.
void request(quintptr window);
} // namespace WindowActivation
