#pragma once

#include <QString>

class QMessageBox;

// An alert's title as the window manager shows it in the title bar, whole: QMessageBox sizes
// itself from its texts and buttons only, and a short message under a long title leaves the
// manager no room but to cut the title with "…".
namespace AlertTitle {
// The width a window needs for the title bar to show `title` whole: the title as the
// manager shows it (the application's name joined after it), in a bold title font at least
// as large as the common desktops' (11 pt), beside the bar's buttons.
int barWidth(const QString& title);
// Widens `alert` to at least barWidth(its window title); call once its texts are set, and
// again after its informative text changes, which lays the alert out anew.
void fit(QMessageBox* alert);
} // namespace AlertTitle
