#pragma once

#include "Platform/AccessibilityElement.h"

#include <QString>
#include <optional>

// What the desktop's accessibility layer tells about the keyboard focus of another
// application, identified by its process. Every read answers nothing when it fails.
class AccessibilityFocus {
public:
    virtual ~AccessibilityFocus() = default;

    // The process may read other applications' focus and post synthetic keys.
    virtual bool isTrusted() = 0;
    // The element of the application that has the keyboard focus.
    virtual std::optional<AccessibilityElement> focusedElement(qint32 pid) = 0;
    // The application's window that has the focus.
    virtual std::optional<AccessibilityElement> focusedWindow(qint32 pid) = 0;
    virtual std::optional<QString> role(const AccessibilityElement& element) = 0;
    // A field whose text is hidden, such as a password field.
    virtual bool isSecureField(const AccessibilityElement& element) = 0;
    // The element's selection, or its caret as an empty range; nothing when the element
    // offers no text.
    virtual std::optional<TextRange> selectedRange(const AccessibilityElement& element) = 0;

    // What the application itself last reported on the bus: the element that took its
    // keyboard focus and the window that became active. Some toolkits (GTK among them)
    // take any keyboard grab, also the one that delivers a global shortcut's press, for
    // their window losing the focus, and show neither an active window nor a focused
    // element until the key is released; this is where the focus was before that.
    struct Reported {
        std::optional<AccessibilityElement> element;
        std::optional<AccessibilityElement> window;
    };
    virtual Reported lastReported(qint32 pid) = 0;
};
