#pragma once

#include "Platform/AccessibilityFocus.h"

// The focus of other applications read over the AT-SPI accessibility bus. An application
// is found by the process behind its bus connection; its focused window is its top-level
// object in the active state, and its focused element the object in the focused state:
// the one it last reported taking the focus when that still holds, else the one found in
// that window. A password field is one whose role is "password text". The first instance
// starts listening to the applications' focus reports for the rest of the process.
class AtspiFocus final : public AccessibilityFocus {
public:
    AtspiFocus();
    bool isTrusted() override;
    std::optional<AccessibilityElement> focusedElement(qint32 pid) override;
    std::optional<AccessibilityElement> focusedWindow(qint32 pid) override;
    std::optional<QString> role(const AccessibilityElement& element) override;
    bool isSecureField(const AccessibilityElement& element) override;
    std::optional<TextRange> selectedRange(const AccessibilityElement& element) override;
    Reported lastReported(qint32 pid) override;

private:
    bool ready();
};
