#pragma once

#include "Platform/Atspi/AtspiFocus.h"
#include "Platform/X11/X11Desktop.h"
#include "helpers/WaitFor.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// Brings a window to the front and waits until its focused element with the given role shows
// on the accessibility bus. A freshly started application joins the bus a while after its
// window maps (the registry may itself still be starting on a fresh desktop); a user's field
// has been on the bus long before the shortcut is pressed.
inline void bringToFront(const QString& window, qint32 pid, const QString& role)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}), 0);
    X11Desktop desktop([] { return std::nullopt; });
    const std::shared_ptr<AccessibilityFocus> accessibility = std::make_shared<AtspiFocus>();
    ASSERT_TRUE(waitFor([&] {
        if (desktop.pid() != pid)
            return false;
        const std::optional<AccessibilityElement> focused = accessibility->focusedElement(pid);
        return focused && accessibility->role(*focused) == role;
    })) << "the field never showed focused";
}
