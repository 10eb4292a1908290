#pragma once

#include "helpers/AtspiTree.h"

#include <QString>
#include <optional>
#include <vector>

// An application's windows as the X server and the window manager show them, and its tray
// icon's menu as a keyboard user meets it.

struct XWindow {
    QString id;
    int width = 0;
    int height = 0;
};

// The windows of a process that are mapped and viewable now.
std::vector<XWindow> viewableWindows(qint64 pid);
// Whether the window is mapped and viewable now (not minimized, not hidden).
bool isViewable(const QString& window);
// The window the window manager names active (_NET_ACTIVE_WINDOW), or empty while none is.
QString activeWindow();
// A tray icon is a small window embedded in the tray host; every other window is large.
std::optional<XWindow> trayIcon(qint64 pid);
// The icon, waited for: a window that vanishes while xdotool searches (a menu closing) can make
// one search come back empty although the icon stays.
std::optional<XWindow> shownTrayIcon(qint64 pid, int timeoutMs = 5000);
std::vector<XWindow> largeWindows(qint64 pid);
// The X window of the process titled exactly `title`, or empty while there is none.
QString windowTitled(qint64 pid, const QString& title);
// The viewable window of the process titled exactly `title` and at least this large. The
// recording panel bears the main window's title and is wide, but low; it may still be on
// screen for a moment after a result.
std::optional<XWindow> titledWindow(qint64 pid, const QString& title, int minWidth = 300, int minHeight = 200);

// Asks the window manager to close the window, as its title bar's close button does.
void closeWindow(const QString& id);

struct MenuItem {
    QString name;
    bool enabled;
    atspi_tree::Object object;
};

// Opens the tray menu with a right click inside the icon's own window and reads its items, top
// to bottom, over the accessibility bus: the first item's focus event (after a Down key, as a
// keyboard user moves) leads to the menu; focus events of the process's other windows are
// passed over.
std::vector<MenuItem> openTrayMenuItems(qint64 pid);
const MenuItem* item(const std::vector<MenuItem>& items, const QString& name);
