#include "Platform/X11/XTestPaste.h"

#include "Platform/X11/X11ErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace {

// Shift, Control, Alt and Super, as held on any keyboard.
constexpr unsigned heldModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Waits, up to a second, until no key of heldModifiers is down: Control+V typed while the user
// still holds Alt of the dictation shortcut would arrive as Control+Alt+V, which no field reads
// as a paste. Key events of XTest join whatever keys are down, and releasing the user's keys
// for them is not ours to do (a physical keyboard's keys would stay down regardless). Returns
// the keyboard's state as it is then.
bool stateAfterModifiersReleased(Display* display, XkbStateRec* state)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (XkbGetState(display, XkbUseCoreKbd, state) != Success)
            return false;
        if ((state->base_mods & heldModifiers) == 0 || std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<unsigned> keycodeIn(Display* display, KeySym keysym, int group)
{
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    for (int code = minimum; code <= maximum; ++code) {
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), group, 0) == keysym)
            return static_cast<unsigned>(code);
    }
    return std::nullopt;
}

} // namespace

bool XTestPaste::prepare()
{
    m_keys.reset();
    // A fresh connection each time: the user may have changed layouts since the last paste.
    m_display = openX11Display();
    Display* display = m_display.get();
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;

    Keys keys;
    keys.control = XKeysymToKeycode(display, XK_Control_L);
    if (keys.control == 0)
        keys.control = XKeysymToKeycode(display, XK_Control_R);
    if (keys.control == 0)
        return false;
    // The active group when it has a Latin v (a us layout), else the first group that has one.
    keys.group = state.group;
    std::optional<unsigned> v = keycodeIn(display, XK_v, keys.group);
    for (int group = 0; !v && group < XkbNumKbdGroups; ++group) {
        v = keycodeIn(display, XK_v, group);
        keys.group = group;
    }
    if (!v)
        return false;
    keys.v = *v;
    m_keys = keys;
    return true;
}

bool XTestPaste::post()
{
    Display* display = m_display.get();
    if (!display || !m_keys)
        return false;
    const Keys keys = *m_keys;
    m_keys.reset();
    XkbStateRec state;
    if (!stateAfterModifiersReleased(display, &state))
        return false;

    bool posted = true;
    {
        X11ErrorTrap trap(display);
        // The server stamps each key event with the group in force when it is made, so the
        // Latin group is locked around the four events only and then given back.
        const bool switchGroup = keys.group != state.group;
        if (switchGroup)
            XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(keys.group));
        posted = XTestFakeKeyEvent(display, keys.control, True, CurrentTime) && posted;
        posted = XTestFakeKeyEvent(display, keys.v, True, CurrentTime) && posted;
        posted = XTestFakeKeyEvent(display, keys.v, False, CurrentTime) && posted;
        posted = XTestFakeKeyEvent(display, keys.control, False, CurrentTime) && posted;
        if (switchGroup)
            XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(state.locked_group));
        posted = trap.succeeded() && posted;
    }
    m_display.reset();
    return posted;
}
