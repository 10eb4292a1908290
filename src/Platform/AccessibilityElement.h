#pragma once

#include <QString>
#include <memory>

// An object of another application's accessibility tree. Two elements are the same when
// they have the same identity on the accessibility bus (the owner's bus name and the
// object path); the handle only keeps the platform's object at hand for later reads.
struct AccessibilityElement {
    QString busName;
    QString objectPath;
    std::shared_ptr<void> handle;

    bool operator==(const AccessibilityElement& other) const
    {
        return busName == other.busName && objectPath == other.objectPath;
    }
};

// A selected text range in characters; length 0 is a plain caret.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const TextRange&) const = default;
};
