#pragma once

#include <QString>

// Puts a dictation's text into the field that had the focus when it started. Main thread only.
class Inserter {
public:
    virtual ~Inserter() = default;

    // Remembers the field that has the focus now.
    virtual void capture() = 0;
    // True when the paste was posted. Always releases the capture.
    virtual bool insert(const QString& text) = 0;
    // Forgets the remembered field.
    virtual void clear() = 0;
    virtual bool hasTarget() const = 0;

    // One of our own menus opens over the remembered field: the keys and clicks that work it
    // reach only the menu, which borrows the field's focus until it closes.
    virtual void menuOpened() = 0;
    // The menu has closed. What it saw is forgiven when the menu itself stopped the
    // dictation (`stoppedDictation`); otherwise it counts as if no menu had been there.
    virtual void menuClosed(bool stoppedDictation) = 0;
    // The remembered field has the focus again, as it had it at the capture; releases nothing.
    virtual bool targetFocused() = 0;
};
