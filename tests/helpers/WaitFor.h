#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <functional>

// Waits for `condition` with our event loop running, looking every 5 ms: we may own the
// clipboard, and a target that pastes asks us for its contents while we wait. The short step
// keeps the latencies the tests print close to the real ones.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Delivers the work that a step has queued on this thread (queued calls, zero-delay timers,
// layout requests) and what that work queues in turn, without letting any time pass: after it
// a test can tell that something did not happen. Deferred deletions are left to the loop.
inline void deliverPosted()
{
    // What a delivery posts waits for the next pass; a few passes settle the chains that the
    // model and the windows make (a show queues a pass over the window that queues a layout).
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents();
}
