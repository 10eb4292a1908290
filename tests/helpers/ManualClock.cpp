/*
 * Holds pending waits in an unsorted vector, each stamped with a due time on the elapsed span and
 * a sequence number. advance() picks the earliest wait again on every round, so waits that running
 * work adds are also picked up.
 */
#include "helpers/ManualClock.h"

#include <algorithm>

ManualClock::ManualClock()
    : m_start(std::chrono::steady_clock::now())
    , m_startDate(QDateTime::currentDateTime())
{
}

void ManualClock::singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    // A negative delay is clamped to zero; the sequence number breaks ties, so waits due together
    // run in the order they were added.
    m_waits.push_back({m_elapsed + std::max(delay, std::chrono::milliseconds(0)), m_order++, context, std::move(work)});
}

void ManualClock::advance(std::chrono::milliseconds span)
{
    const auto end = m_elapsed + span;
    for (;;) {
        const auto next = std::min_element(m_waits.begin(), m_waits.end(), [](const Wait& a, const Wait& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_waits.end() || next->due > end)
            break;
        Wait wait = std::move(*next);
        m_waits.erase(next);
        m_elapsed = std::max(m_elapsed, wait.due);
        // Like a timer whose context was deleted, the wait of a context that is gone never runs.
        if (wait.context)
            wait.work();
    }
    // Time ends exactly at the target, even when no wait fell due there.
    m_elapsed = end;
}
