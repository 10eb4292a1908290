#include "Platform/X11/X11Desktop.h"

// Qt's headers must come before Xlib's macros.
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Display.h"
#include "Platform/X11/X11ErrorTrap.h"
#include "Platform/X11/X11Keyboard.h"

#include <X11/Xatom.h>

namespace {

std::optional<unsigned long> cardinal(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
        &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && actualType == type && format == 32 && count == 1 && data)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

// The process behind the active window: nothing when no window is active, 0 when the
// window does not name its process.
std::optional<qint32> activeProcess(Display* display)
{
    X11ErrorTrap trap(display);
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom processId = XInternAtom(display, "_NET_WM_PID", False);
    const std::optional<unsigned long> window = cardinal(display, DefaultRootWindow(display), activeWindow, XA_WINDOW);
    if (!window || *window == None)
        return std::nullopt;
    const std::optional<unsigned long> pid = cardinal(display, *window, processId, XA_CARDINAL);
    if (!trap.succeeded())
        return qint32(0);
    return pid ? static_cast<qint32>(*pid) : qint32(0);
}

struct PendingChange {
    Atom property;
    bool found = false;
};

Bool notesChange(Display*, XEvent* event, XPointer argument)
{
    auto* pending = reinterpret_cast<PendingChange*>(argument);
    if (event->type == PropertyNotify && event->xproperty.atom == pending->property)
        pending->found = true;
    return False; // look only, take nothing from the queue
}

// A property notification does not carry the value. The value read after it belongs to
// this change only when no later change of the same property waits in the queue (the
// reply to the read comes after every notification sent before the read).
bool laterChangeQueued(Display* display, Atom property)
{
    PendingChange pending{property};
    XEvent unused;
    XCheckIfEvent(display, &unused, notesChange, reinterpret_cast<XPointer>(&pending));
    return pending.found;
}

} // namespace

X11Desktop::X11Desktop(ShortcutSource dictationShortcut)
    : m_dictationShortcut(std::move(dictationShortcut))
{
}

std::optional<qint32> X11Desktop::pid()
{
    const X11Display display = openX11Display();
    if (!display)
        return std::nullopt;
    const std::optional<qint32> pid = activeProcess(display.get());
    if (pid && *pid == 0)
        return std::nullopt;
    return pid;
}

std::unique_ptr<MonitorToken> X11Desktop::observeActivation(ActivationHandler handler)
{
    X11EventSource* source = X11EventSource::open();
    if (!source)
        return nullptr;
    Display* display = source->display();
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    source->setHandler([display, activeWindow, handler = std::move(handler)](XEvent& event) {
        if (event.type != PropertyNotify || event.xproperty.atom != activeWindow)
            return;
        const std::optional<qint32> pid = activeProcess(display);
        // Which window this change activated is lost: count it as some other application.
        handler(laterChangeQueued(display, activeWindow) ? std::optional<qint32>(0) : pid);
    });
    return std::make_unique<X11EventSource::Token>(source);
}

bool X11Desktop::isEnabled()
{
    const X11Display connection = openX11Display();
    if (!connection)
        return false;
    Display* display = connection.get();
    const Window root = DefaultRootWindow(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Grabbing on the focused window itself spares its application the focus-out and
    // focus-in that a grab elsewhere would send it.
    int result = AlreadyGrabbed;
    {
        X11ErrorTrap trap(display);
        const Window window = focus != None && focus != PointerRoot ? focus : root;
        result = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (!trap.succeeded() || (result == GrabNotViewable && window != root))
            result = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (result == GrabSuccess)
            XUngrabKeyboard(display, CurrentTime);
    }
    if (result != AlreadyGrabbed && result != GrabFrozen)
        return false;

    // While the dictation shortcut is held, the grab that delivered its press to us is
    // still active; another program's grab would have kept that press from us.
    const std::optional<KeyboardShortcut> shortcut = m_dictationShortcut ? m_dictationShortcut() : std::nullopt;
    if (!shortcut)
        return true;
    const X11Keyboard keyboard(display);
    const X11Keyboard::Keys pressed = keyboard.pressedKeys();
    for (const unsigned code : keyboard.keycodesOf(shortcut->key)) {
        if (pressed.test(code))
            return false;
    }
    return true;
}
