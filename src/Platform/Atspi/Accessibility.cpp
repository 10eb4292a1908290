/*
 * Decides whether the paste path can work by asking the session bus whether the AT-SPI bus is
 * enabled and the X server whether it has XTEST; the prompt variant first sets the enabled flag.
 */
#include "Platform/Accessibility.h"

#include "Platform/DesktopSettings.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include <X11/Xlib.h>

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString status = QStringLiteral("org.a11y.Status");

bool busEnabled()
{
    QDBusInterface bus(busService, busPath, properties, QDBusConnection::sessionBus());
    if (!bus.isValid())
        return false;
    // Reads IsEnabled through the standard Properties interface; a missing bus or an invalid reply
    // counts as disabled.
    QDBusReply<QDBusVariant> reply = bus.call(QStringLiteral("Get"), status, QStringLiteral("IsEnabled"));
    return reply.isValid() && reply.value().variant().toBool();
}

bool xtestPresent()
{
    Display* display = nullptr;
    bool own = false;
    // Reuses Qt's X connection when it has one; otherwise a temporary one is opened and closed
    // again after the query.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        display = x11->display();
    if (!display) {
        display = XOpenDisplay(nullptr);
        own = true;
    }
    if (!display)
        return false;
    int opcode = 0, event = 0, error = 0;
    const bool present = XQueryExtension(display, "XTEST", &opcode, &event, &error);
    if (own)
        XCloseDisplay(display);
    return present;
}

} // namespace

bool Accessibility::isTrusted()
{
    return busEnabled() && xtestPresent();
}

bool Accessibility::isTrustedWithPrompt()
{
    QDBusInterface bus(busService, busPath, properties, QDBusConnection::sessionBus());
    // The Set reply is ignored; the answer comes from isTrusted reading the state afterwards.
    if (bus.isValid())
        bus.call(QStringLiteral("Set"), status, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
    return isTrusted();
}

bool Accessibility::openSettings()
{
    return DesktopSettings::open(DesktopSettings::Pane::accessibility);
}
