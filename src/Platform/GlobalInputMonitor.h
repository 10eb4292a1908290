#pragma once

#include "Platform/MonitorToken.h"

#include <cstdint>
#include <functional>
#include <memory>

// A key or mouse button pressed anywhere on the desktop. Pressing a modifier key on its
// own is no key-down, and neither is turning the mouse wheel.
struct InputEvent {
    enum class Type { keyDown,
        mouseDown };
    Type type = Type::keyDown;
    // For a key-down: the key as `KeyboardShortcut` names it (the X keysym of the first
    // layout group's first level) and the modifiers held (`ModifierFlag`).
    uint32_t key = 0;
    uint32_t modifiers = 0;
};

// Sees the key and button presses sent to other applications; a click on one of this
// process's own windows (such as the recording panel, which never takes the focus) is not
// reported.
class GlobalInputMonitor {
public:
    using Handler = std::function<void(const InputEvent&)>;

    virtual ~GlobalInputMonitor() = default;
    // Calls the handler on the main thread for each press until the token is gone;
    // null when the desktop cannot be watched.
    virtual std::unique_ptr<MonitorToken> start(Handler handler) = 0;
};
