#pragma once

#include <QString>
#include <exception>
#include <optional>

// Records one dictation at a time into a WAV file. Main thread only.
class Recorder {
public:
    virtual ~Recorder() = default;

    // Starts a new recording from `deviceUID` ("" = the default input). Throws.
    virtual void start(const QString& deviceUID) = 0;
    // Ends the recording; the finished file's path, or none when nothing was recording. Throws.
    virtual std::optional<QString> stop() = 0;
    // Ends the recording and deletes its file. Never fails.
    virtual void cancel() = 0;
    // The input level of the latest sound, 0 to 1.
    virtual double level() const = 0;
    // The error that ended writing, if any.
    virtual std::exception_ptr failure() const = 0;
};
