#pragma once

#include "Platform/SyntheticPaste.h"
#include "Platform/X11/X11Display.h"

#include <optional>

// Control+V through the XTest extension, typed with the V key of a Latin layout group so
// that it reads as the paste shortcut while a Russian (or any non-Latin) group is active.
class XTestPaste final : public SyntheticPaste {
public:
    bool prepare() override;
    bool post() override;

private:
    struct Keys {
        unsigned control = 0;
        unsigned v = 0;
        int group = 0;
    };

    X11Display m_display;
    std::optional<Keys> m_keys;
};
