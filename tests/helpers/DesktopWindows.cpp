/*
 * Finds a process's X11 windows and tray icon by running xdotool and xwininfo and parsing their
 * output, and drives the tray menu through AT-SPI focus events. viewableWindows lists the pid's
 * visible window ids, keeps those that xwininfo reports as viewable, and reads their sizes.
 * trayIcon, largeWindows and titledWindow split that list by a 64-pixel bound or by title.
 * openTrayMenuItems opens the icon's menu with a right click and reads the menu whose item took
 * the focus, and closeWindow asks the window manager to close a window.
 */
#include "helpers/DesktopWindows.h"

#include "helpers/Programs.h"
#include "helpers/WaitFor.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include <X11/Xlib.h>

std::vector<XWindow> viewableWindows(qint64 pid)
{
    std::vector<XWindow> windows;
    const QStringList ids = output(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString info = output(QStringLiteral("xwininfo"), {"-id", id});
        if (!info.contains(QStringLiteral("Map State: IsViewable")))
            continue;
        XWindow window{id};
        for (const QString& line : info.split(QLatin1Char('\n'))) {
            // Width and height come from lines such as "Width: 22", taking the trimmed text after
            // the colon.
            if (line.trimmed().startsWith(QStringLiteral("Width:")))
                window.width = line.section(QLatin1Char(':'), 1).trimmed().toInt();
            if (line.trimmed().startsWith(QStringLiteral("Height:")))
                window.height = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        }
        windows.push_back(window);
    }
    return windows;
}

bool isViewable(const QString& window)
{
    return output(QStringLiteral("xwininfo"), {"-id", window}).contains(QStringLiteral("Map State: IsViewable"));
}

QString activeWindow()
{
    return output(QStringLiteral("xdotool"), {"getactivewindow"});
}

std::optional<XWindow> trayIcon(qint64 pid)
{
    for (const XWindow& window : viewableWindows(pid))
        if (window.width <= 64 && window.height <= 64)
            return window;
    return std::nullopt;
}

std::optional<XWindow> shownTrayIcon(qint64 pid, int timeoutMs)
{
    std::optional<XWindow> icon;
    // The answer of waitFor is ignored; icon holds the last poll's result, which is nullopt on
    // timeout.
    waitFor([&] { return bool(icon = trayIcon(pid)); }, timeoutMs);
    return icon;
}

std::vector<XWindow> largeWindows(qint64 pid)
{
    std::vector<XWindow> large;
    for (const XWindow& window : viewableWindows(pid))
        if (window.width > 64 || window.height > 64)
            large.push_back(window);
    return large;
}

QString windowTitled(qint64 pid, const QString& title)
{
    // The escaped title is anchored with ^ and $, so only an exact whole-name match counts; the
    // first listed id wins, and the result is empty when there is none.
    const QStringList ids = output(QStringLiteral("xdotool"),
        {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
            QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ids.isEmpty() ? QString() : ids.first();
}

std::optional<XWindow> titledWindow(qint64 pid, const QString& title, int minWidth, int minHeight)
{
    for (const XWindow& window : viewableWindows(pid))
        if (window.width >= minWidth && window.height >= minHeight
            && output(QStringLiteral("xdotool"), {"getwindowname", window.id}) == title)
            return window;
    return std::nullopt;
}

std::vector<MenuItem> openTrayMenuItems(qint64 pid)
{
    std::vector<MenuItem> items;
    const auto icon = shownTrayIcon(pid);
    EXPECT_TRUE(icon.has_value()) << "no tray icon";
    if (!icon)
        return items;
    // The watch is registered before the click so the focus event of a menu item is not missed.
    atspi_tree::FocusWatch focus(pid);
    // Button 3 is clicked at the icon's centre, e.g. (11,11) for a 22x22 icon.
    EXPECT_EQ(run(QStringLiteral("xdotool"), {"mousemove", "--window", icon->id, QString::number(icon->width / 2), QString::number(icon->height / 2), "click", "3"}),
        0);
    QTest::qWait(500);
    // After the menu has had time to open, Down moves the focus onto an item, which fires the
    // focus event the watch records.
    run(QStringLiteral("xdotool"), {"key", "Down"});
    // Another window of the process (an alert) may report its own focus meanwhile.
    const auto menuItemFocused = [&] {
        const atspi_tree::Object focused = focus.focused();
        return focused && atspi_tree::role(focused.get()) == QStringLiteral("menu item");
    };
    if (!waitFor(menuItemFocused, 10000)) {
        ADD_FAILURE() << "no menu item took the focus";
        return items;
    }
    // The menu is reached through its focused item: that item's parent holds the items to list.
    const atspi_tree::Object menu = atspi_tree::parent(focus.focused());
    for (const atspi_tree::Object& child : atspi_tree::children(menu.get())) {
        const QString role = atspi_tree::role(child.get());
        if (role != QStringLiteral("menu item") || !atspi_tree::hasState(child.get(), ATSPI_STATE_VISIBLE))
            continue;
        // Each kept item records its name, whether it is enabled, and the object to act on.
        items.push_back({atspi_tree::name(child.get()), atspi_tree::hasState(child.get(), ATSPI_STATE_ENABLED), child});
    }
    return items;
}

const MenuItem* item(const std::vector<MenuItem>& items, const QString& name)
{
    // The returned pointer points into items and is valid only while that vector lives unchanged.
    for (const MenuItem& candidate : items)
        if (candidate.name == name)
            return &candidate;
    return nullptr;
}

void closeWindow(const QString& id)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    // ASSERT_TRUE returns from this function on failure, and the display closes when the pointer
    // leaves scope.
    ASSERT_TRUE(display) << "no X display";
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id.toULong();
    event.xclient.message_type = XInternAtom(display.get(), "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // from a pager or task bar: the user's own request
    // The message goes to the root window with the substructure masks so the window manager
    // receives it and closes the window itself.
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &event);
    XFlush(display.get());
}
