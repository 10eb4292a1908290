#pragma once

#include "Platform/FrontmostApplication.h"
#include "Platform/SecureInput.h"
#include "Platform/Shortcuts.h"

#include <functional>
#include <optional>

// The active window and the keyboard grab of the X desktop. The dictation shortcut is
// needed to tell our own shortcut's grab from another program's.
class X11Desktop final : public FrontmostApplication, public SecureInput {
public:
    using ShortcutSource = std::function<std::optional<KeyboardShortcut>()>;

    explicit X11Desktop(ShortcutSource dictationShortcut);

    std::optional<qint32> pid() override;
    std::unique_ptr<MonitorToken> observeActivation(ActivationHandler handler) override;
    bool isEnabled() override;

private:
    ShortcutSource m_dictationShortcut;
};
