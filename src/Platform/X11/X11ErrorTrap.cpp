#include "Platform/X11/X11ErrorTrap.h"

namespace {

Display* trappedDisplay = nullptr;
XErrorHandler outerHandler = nullptr;
bool trappedError = false;

int trap(Display* display, XErrorEvent* error)
{
    if (display == trappedDisplay) {
        trappedError = true;
        return 0;
    }
    return outerHandler ? outerHandler(display, error) : 0;
}

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
{
    XSync(m_display, False);
    trappedDisplay = m_display;
    trappedError = false;
    m_previous = XSetErrorHandler(trap);
    outerHandler = m_previous;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
    trappedDisplay = nullptr;
    outerHandler = nullptr;
}

bool X11ErrorTrap::succeeded()
{
    XSync(m_display, False);
    return !trappedError;
}
