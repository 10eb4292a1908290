/*
 * Supplies the application's real clocks as one shared instance behind the Clock interface.
 */
#include "Services/Clock.h"

#include <QTimer>

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override
    {
        // A precise timer, so the wait is not stretched by coalescing; Qt drops the call if the
        // context is destroyed first.
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(work));
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto shared = std::make_shared<SystemClock>();
    return shared;
}
