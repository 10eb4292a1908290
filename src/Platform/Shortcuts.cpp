#include "Platform/Shortcuts.h"

#include "Platform/StoredShortcuts.h"
#include "Platform/X11Shortcuts.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

std::shared_ptr<Shortcuts>& instance()
{
    static std::shared_ptr<Shortcuts> shortcuts;
    return shortcuts;
}

} // namespace

std::shared_ptr<Shortcuts> Shortcuts::shared()
{
    std::shared_ptr<Shortcuts>& shortcuts = instance();
    if (!shortcuts) {
        // Without an X server (Qt's offscreen platform in tests) the shortcuts are kept and
        // shown, but no key reaches them.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            shortcuts = std::make_shared<X11Shortcuts>();
        else
            shortcuts = std::make_shared<StoredShortcuts>();
        // The grabs live on Qt's X connection: let go of them while it is still open.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { instance().reset(); });
    }
    return shortcuts;
}
