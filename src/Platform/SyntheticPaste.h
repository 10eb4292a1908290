#pragma once

// The desktop's paste shortcut, sent as if typed, to whatever has the keyboard focus.
class SyntheticPaste {
public:
    virtual ~SyntheticPaste() = default;
    // Finds what posting needs (the extension, the keys in the current keymap);
    // false when the paste could not be posted.
    virtual bool prepare() = 0;
    // True when the key presses and releases were posted.
    virtual bool post() = 0;
};
