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
};
