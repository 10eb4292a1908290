#pragma once

#include <QString>

// Remembers the focused field of the frontmost other application when a dictation starts
// and pastes the result there only if nothing has moved since. Main thread only.
class TextInserter {
public:
    TextInserter();
    virtual ~TextInserter();

    virtual void capture();
    // True when the paste was posted. Always releases the capture.
    virtual bool insert(const QString& text);
    virtual void clear();
    virtual bool hasTarget() const;
};
