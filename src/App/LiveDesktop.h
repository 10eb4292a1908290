#pragma once

#include "Services/TextInserter.h"
#include "Stores/AppModel.h"

#include <functional>
#include <memory>
#include <optional>

class AccessibilityFocus;
class AudioCapture;
class Shortcuts;

// The running desktop, built from the platform's backends here and nowhere else, and handed
// down through the services' structs. The layers above the platform see only its
// interfaces; calls that keep no state of their own (the audio server's device list, the
// desktop's settings, downloads) are bound at link time behind those interfaces instead.
namespace LiveDesktop {

// What the application model needs of the desktop; the panel is left to the caller.
AppServices services();

// The parts of the desktop the inserter reads and drives; the dictation shortcut comes from
// the process-wide shortcuts unless another source is given.
TextInserter::Platform inserterPlatform(std::function<std::optional<KeyboardShortcut>()> dictationShortcut = {});

// The process-wide shortcuts: key grabs on an X server, stored shortcuts that no key
// reaches elsewhere (Qt's offscreen platform in tests).
std::shared_ptr<Shortcuts> shortcuts();

// The desktop's audio server.
std::shared_ptr<AudioCapture> audioCapture();

// The focus of other applications as the accessibility bus tells it.
std::shared_ptr<AccessibilityFocus> accessibilityFocus();

} // namespace LiveDesktop
