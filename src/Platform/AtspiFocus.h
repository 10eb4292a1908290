#pragma once

#include "Platform/AccessibilityFocus.h"

// The focus of other applications read over the AT-SPI accessibility bus. An application
// is found by the process behind its bus connection; its focused window is its top-level
// object in the active state, and its focused element the object in the focused state
// inside that window. A password field is one whose role is "password text".
class AtspiFocus final : public AccessibilityFocus {
public:
    bool isTrusted() override;
    std::optional<AccessibilityElement> focusedElement(qint32 pid) override;
    std::optional<AccessibilityElement> focusedWindow(qint32 pid) override;
    std::optional<QString> role(const AccessibilityElement& element) override;
    bool isSecureField(const AccessibilityElement& element) override;
    std::optional<TextRange> selectedRange(const AccessibilityElement& element) override;

private:
    bool ready();
};
