#pragma once

// The desktop's own settings: opening a pane of its settings application, and reading the
// preferences the windows follow, whichever desktop this is.
namespace DesktopSettings {
enum class Pane { sound,
    accessibility };
// False when no known settings application is installed.
bool open(Pane pane);

// Whether the desktop asks for less motion (GNOME's enable-animations switched off). The
// first call starts reading the setting in the background and answers false (animations
// on) until the answer is in; no call ever waits for the desktop. Main thread.
bool reduceMotion();
} // namespace DesktopSettings
