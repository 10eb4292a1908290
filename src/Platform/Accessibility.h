#pragma once

// Linux has no per-application Accessibility trust. What the paste path needs is the
// AT-SPI bus (to read the focused field) and the XTest extension (to post Ctrl+V).
namespace Accessibility {
bool isTrusted();
// Switches the desktop's accessibility bus on (the "prompt"), then answers like isTrusted().
bool isTrustedWithPrompt();
void openSettings();
} // namespace Accessibility
