#pragma once

// Linux has no per-application Accessibility trust. What the paste path needs is the
// AT-SPI bus (to read the focused field) and the XTest extension (to post Ctrl+V).
namespace Accessibility {
bool isTrusted();
// Switches the desktop's accessibility bus on (the "prompt"), then answers like isTrusted().
bool isTrustedWithPrompt();
// Opens the desktop's accessibility settings; false when no known settings program is installed.
bool openSettings();
} // namespace Accessibility
