#pragma once

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

// The time that the model's waits and measurements run on. The application runs on the
// system's clocks; a test hands in a clock of its own that moves only when it says so, so
// that a busy machine cannot stretch a wait past what the test looks at.
class Clock {
public:
    virtual ~Clock() = default;

    // A monotonic reading, for spans between two readings.
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // The date and time of day, for moments that are shown or stored as dates.
    virtual QDateTime currentDateTime() const = 0;
    // Runs `work` on the context's thread once `delay` has passed, unless the context is
    // gone by then.
    virtual void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;

    // The steady clock and the system's date; waits are precise timers (no coalescing).
    static std::shared_ptr<Clock> system();
};
