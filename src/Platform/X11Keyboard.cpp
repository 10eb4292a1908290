// Qt's headers must come before Xlib's macros.
#include "Platform/Shortcuts.h"
#include "Platform/X11Keyboard.h"

#include <X11/XKBlib.h>

namespace {

// Mod1 carries Alt and Mod4 Super on every common keymap.
uint32_t flagOfModifierRow(int row)
{
    // The Lock, Mod2, Mod3 and Mod5 rows give no flag, so a key found only there counts as a
    // modifier but adds nothing to modifierFlags.
    switch (row) {
    case ShiftMapIndex:
        return ModifierFlag::shift;
    case ControlMapIndex:
        return ModifierFlag::control;
    case Mod1MapIndex:
        return ModifierFlag::option;
    case Mod4MapIndex:
        return ModifierFlag::command;
    default:
        return 0;
    }
}

} // namespace

X11Keyboard::X11Keyboard(Display* display)
    : m_display(display)
{
    XModifierKeymap* map = XGetModifierMapping(display);
    // Without a map no key is a modifier and every flag stays zero.
    if (!map)
        return;
    // There are eight rows of max_keypermod slots each, and a key listed in several rows gets the
    // flags of all of them ORed together.
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
            // A zero marks an unused slot in a row.
            if (code == 0)
                continue;
            m_modifierKeys.set(code);
            m_modifierFlag[code] |= flagOfModifierRow(row);
        }
    }
    XFreeModifiermap(map);
}

KeySym X11Keyboard::baseKeysym(unsigned keycode) const
{
    // This is group 0, level 0: the key's symbol in the first layout without Shift, whatever
    // layout is active. Codes above 255 have none.
    return keycode < 256 ? XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(keycode), 0, 0) : NoSymbol;
}

std::vector<unsigned> X11Keyboard::keycodesOf(KeySym keysym) const
{
    std::vector<unsigned> codes;
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(m_display, &minimum, &maximum);
    // Every code is checked, so a symbol on two keys returns both codes, and NoSymbol returns
    // none.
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
        // The map holds one bit per key code, eight to a byte, low bit first, so code 38 is bit 6
        // of byte 4.
        if (bits[code / 8] & (1 << (code % 8)))
            keys.set(code);
    }
    return keys;
}
