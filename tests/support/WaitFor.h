#pragma once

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
