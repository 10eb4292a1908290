#include "Platform/WindowActivation.h"

#include <QGuiApplication>

// Qt's headers must come before Xlib's macros.
#include "Platform/X11/X11Display.h"

void WindowActivation::request(quintptr window)
{
    if (window == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const X11Display display = openX11Display();
    if (!display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source indication 2 (a pager, acting for the user) rather than 1 (an application):
    // with 1 the manager may only mark the window as wanting attention.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = None;
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
        SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display.get());
}
