#include "Platform/X11/X11InputMonitor.h"

// Qt's headers must come before Xlib's macros.
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11ErrorTrap.h"
#include "Platform/X11/X11Keyboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

namespace {

// Buttons 4 to 7 are the wheel's steps, not presses.
bool isWheel(unsigned button)
{
    return button >= 4 && button <= 7;
}

bool ownedByUs(Display* display, Window window, Atom processId)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, window, processId, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
            &data)
            == Success
        && type == XA_CARDINAL && format == 32 && count == 1 && data)
        ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == getpid();
    if (data)
        XFree(data);
    return ours;
}

// Raw events name no window, so a click is placed by the pointer's window when it is read:
// from the root down through the window manager's frame to the application's window.
bool pointerOnOwnWindow(Display* display)
{
    X11ErrorTrap trap(display);
    const Atom processId = XInternAtom(display, "_NET_WM_PID", False);
    Window window = DefaultRootWindow(display);
    for (int depth = 0; depth < 8; ++depth) {
        Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None)
            return false;
        window = child;
        if (ownedByUs(display, window, processId))
            return trap.succeeded();
    }
    return false;
}

struct RawInput {
    Display* display;
    int opcode;
    X11Keyboard keyboard;
    X11Keyboard::Keys heldModifiers;
    GlobalInputMonitor::Handler handler;

    void receive(XEvent& event)
    {
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != opcode || !XGetEventData(display, &cookie))
            return;
        const int type = cookie.evtype;
        const unsigned detail = static_cast<unsigned>(static_cast<XIRawEvent*>(cookie.data)->detail);
        XFreeEventData(display, &cookie);

        switch (type) {
        case XI_RawKeyPress:
            // Modifiers alone are no key-down; they only qualify the next key.
            if (keyboard.isModifier(detail)) {
                heldModifiers.set(detail);
                return;
            }
            handler(InputEvent{InputEvent::Type::keyDown, static_cast<uint32_t>(keyboard.baseKeysym(detail)),
                keyboard.modifierFlags(heldModifiers)});
            return;
        case XI_RawKeyRelease:
            if (detail < heldModifiers.size())
                heldModifiers.reset(detail);
            return;
        case XI_RawButtonPress:
            if (!isWheel(detail) && !pointerOnOwnWindow(display))
                handler(InputEvent{InputEvent::Type::mouseDown, 0, 0});
            return;
        default:
            return;
        }
    }
};

} // namespace

std::unique_ptr<MonitorToken> X11InputMonitor::start(Handler handler)
{
    X11EventSource* source = X11EventSource::open();
    if (!source)
        return nullptr;
    Display* display = source->display();
    int opcode = 0, firstEvent = 0, firstError = 0;
    // Raw events reach every listener regardless of grabs only from version 2.1 on.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        source->dispose();
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);

    auto input = std::make_shared<RawInput>(RawInput{display, opcode, X11Keyboard(display), {}, std::move(handler)});
    // Modifiers already held (those of the shortcut that started the dictation) count too.
    const X11Keyboard::Keys pressed = input->keyboard.pressedKeys();
    for (size_t code = 0; code < pressed.size(); ++code) {
        if (pressed.test(code) && input->keyboard.isModifier(static_cast<unsigned>(code)))
            input->heldModifiers.set(code);
    }
    source->setHandler([input](XEvent& event) { input->receive(event); });
    return std::make_unique<X11EventSource::Token>(source);
}
