/*
 * Runs a stored callable from a QTimer: the constructor connects the timeout once, and each start
 * only swaps the work and the interval, so a restart replaces the earlier schedule.
 */
#include "platform/ui/Timer.h"

#include "platform/ui/Application.h"
#include "platform/ui/QtInternal.h"

#include <QTimer>

#include <cmath>

namespace quorvel::ui {

struct Timer::Impl {
    QTimer timer;
    std::function<void()> work;
};

Timer::Timer() : impl_(std::make_unique<Impl>())
{
    Application::shared();
    impl_->timer.setTimerType(Qt::PreciseTimer);
    // The raw pointer is enough because the QTimer lives inside the same Impl, so the connection
    // ends with it.
    QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
        // A copy: the work may restart or stop this timer.
        const std::function<void()> work = impl->work;
        if (work)
            guarded("a timer", work);
    });
}

Timer::~Timer() { impl_->timer.stop(); }

namespace {
int milliseconds(double seconds) { return static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)); }
}

void Timer::startOnce(double seconds, std::function<void()> work)
{
    impl_->work = std::move(work);
    impl_->timer.setSingleShot(true);
    impl_->timer.start(milliseconds(seconds));
}

void Timer::startRepeating(double seconds, std::function<void()> work)
{
    impl_->work = std::move(work);
    impl_->timer.setSingleShot(false);
    // At least 1 ms: 0.0004 s rounds to 0, and a zero-interval QTimer would fire on every pass of
    // the event loop.
    impl_->timer.start(std::max(1, milliseconds(seconds)));
}

void Timer::stop() { impl_->timer.stop(); }

bool Timer::isActive() const { return impl_->timer.isActive(); }

} // namespace quorvel::ui
