#pragma once

// Opens a pane of the desktop's own settings application, whichever desktop this is.
namespace DesktopSettings {
enum class Pane { sound, accessibility };
// False when no known settings application is installed.
bool open(Pane pane);
} // namespace DesktopSettings
