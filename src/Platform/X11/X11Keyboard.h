#pragma once

#include <X11/Xlib.h>
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

// The keyboard as one X connection sees it when created: key names, modifier keys and
// which keys are down, in the terms `KeyboardShortcut` and `ModifierFlag` use.
class X11Keyboard {
public:
    using Keys = std::bitset<256>;

    explicit X11Keyboard(Display* display);

    // The keysym of the key in the first layout group at the first level, which is how a
    // shortcut names its key whatever layout is active.
    KeySym baseKeysym(unsigned keycode) const;
    std::vector<unsigned> keycodesOf(KeySym baseKeysym) const;
    // Shift, Control, Alt, Super and the lock and level keys.
    bool isModifier(unsigned keycode) const;
    // The Shift, Control, Alt (option) and Super (command) flags the held keys make.
    uint32_t modifierFlags(const Keys& held) const;
    Keys pressedKeys() const;

private:
    Display* m_display;
    std::array<uint32_t, 256> m_modifierFlag{};
    Keys m_modifierKeys;
};
