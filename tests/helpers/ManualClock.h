#pragma once

#include "Services/Clock.h"

#include <QPointer>
#include <cstdint>
#include <vector>

// A clock that stands still until the test advances it. Its waits run inside advance(), each
// at its own moment, in the order they fall due; a wait started by one that runs also runs
// if it falls due within the same advance.
class ManualClock final : public Clock {
public:
    ManualClock();

    std::chrono::steady_clock::time_point now() const override { return m_start + m_elapsed; }
    QDateTime currentDateTime() const override { return m_startDate.addMSecs(m_elapsed.count()); }
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;

    void advance(std::chrono::milliseconds span);
    // Waits not yet run, their contexts alive or not.
    int pending() const { return int(m_waits.size()); }

private:
    struct Wait {
        std::chrono::milliseconds due;
        std::uint64_t order;
        QPointer<QObject> context;
        std::function<void()> work;
    };

    std::chrono::steady_clock::time_point m_start;
    QDateTime m_startDate;
    std::chrono::milliseconds m_elapsed{0};
    std::uint64_t m_order = 0;
    std::vector<Wait> m_waits;
};
