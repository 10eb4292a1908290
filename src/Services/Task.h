#pragma once

#include "Services/Clock.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

// An asynchronous task on the main thread: a cancel flag that the continuations
// test before they act. Holding the model weakly = the continuations are bound to a
// context QObject, so nothing runs after the model is gone.
class Task {
public:
    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    std::stop_token token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
};

using TaskHandle = std::shared_ptr<Task>;

inline TaskHandle makeTask()
{
    return std::make_shared<Task>();
}

// Sleeps `delay` on `clock` and then runs `then` on the context's thread, unless the task
// was cancelled meanwhile or the context is gone.
inline void sleepThen(Clock& clock, QObject* context, std::chrono::milliseconds delay, const TaskHandle& task,
    std::function<void()> then)
{
    clock.singleShot(delay, context, [task, then = std::move(then)] {
        if (!task->isCancelled())
            then();
    });
}

// Runs `work` on the context's thread at the next turn of its event loop.
inline void post(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}
