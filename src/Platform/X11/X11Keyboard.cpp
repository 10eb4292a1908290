// Qt's headers must come before Xlib's macros.
#include "Platform/Shortcuts.h"
#include "Platform/X11/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

X11Keyboard::X11Keyboard(Display* display)
    : m_display(display)
{
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return;
    auto keyAt = [map](int row, int i) { return map->modifiermap[row * map->max_keypermod + i]; };
    // Alt and Super are whichever modifiers their keys are bound to (Mod1 and Mod4 on every
    // common keymap), as the global shortcuts read them.
    int altRow = Mod1MapIndex, superRow = Mod4MapIndex;
    for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeySym keysym = keyAt(row, i) ? XkbKeycodeToKeysym(display, keyAt(row, i), 0, 0) : NoSymbol;
            if (keysym == XK_Alt_L || keysym == XK_Alt_R)
                altRow = row;
            else if (keysym == XK_Super_L || keysym == XK_Super_R)
                superRow = row;
        }
    }
    for (int row = 0; row < 8; ++row) {
        const uint32_t flag = row == ShiftMapIndex ? ModifierFlag::shift
            : row == ControlMapIndex               ? ModifierFlag::control
            : row == altRow                        ? ModifierFlag::option
            : row == superRow                      ? ModifierFlag::command
                                                   : 0;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = keyAt(row, i);
            if (code == 0)
                continue;
            m_modifierKeys.set(code);
            m_modifierFlag[code] |= flag;
        }
    }
    XFreeModifiermap(map);
}

KeySym X11Keyboard::baseKeysym(unsigned keycode) const
{
    return keycode < 256 ? XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(keycode), 0, 0) : NoSymbol;
}

std::vector<unsigned> X11Keyboard::keycodesOf(KeySym keysym) const
{
    std::vector<unsigned> codes;
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(m_display, &minimum, &maximum);
    for (int code = minimum; code <= maximum && keysym != NoSymbol; ++code) {
        if (baseKeysym(static_cast<unsigned>(code)) == keysym)
            codes.push_back(static_cast<unsigned>(code));
    }
    return codes;
}

bool X11Keyboard::isModifier(unsigned keycode) const
{
    return keycode < 256 && m_modifierKeys.test(keycode);
}

uint32_t X11Keyboard::modifierFlags(const Keys& held) const
{
    uint32_t flags = 0;
    for (size_t code = 0; code < held.size(); ++code) {
        if (held.test(code))
            flags |= m_modifierFlag[code];
    }
    return flags;
}

X11Keyboard::Keys X11Keyboard::pressedKeys() const
{
    char bits[32] = {};
    XQueryKeymap(m_display, bits);
    Keys keys;
    for (size_t code = 0; code < 256; ++code) {
        if (bits[code / 8] & (1 << (code % 8)))
            keys.set(code);
    }
    return keys;
}
