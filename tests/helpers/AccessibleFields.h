#pragma once

#include "Platform/AccessibilityElement.h"

#include <QString>
#include <vector>

// Text fields of other applications, found, read and focused over the accessibility bus the
// way a screen reader does, so the tests need no coordinates and no knowledge of a toolkit.
namespace AccessibleFields {

struct Field {
    AccessibilityElement element;
    QString role;
    QString name;
    bool multiLine = false;
};

// The editable objects in the windows of the process's applications, in tree order.
std::vector<Field> editable(qint32 pid);
QString text(const AccessibilityElement& element);
// The caret's place in characters, or -1 when the object offers no text.
int caret(const AccessibilityElement& element);
bool isFocused(const AccessibilityElement& element);
// Moves the keyboard focus the way the application's own code would, with no input event.
bool grabFocus(const AccessibilityElement& element);

} // namespace AccessibleFields
