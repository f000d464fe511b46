/*
 * Lets Qt's event loop drive the run loop of the thread that first calls Application::shared().
 * Posted work signals a descriptor, its notifier drains the loop, and each completed outer drain
 * arms a timer for the next delayed item, which leads back to the same drain. A stack of modes
 * decides which items are eligible, and changing it queues another drain. The waiting helpers only
 * pump Qt events, so run-loop work reaches them by the same path. shared() must come before mode
 * calls, and shutdown() takes everything down.
 */
#include "platform/ui/Application.h"

#include "platform/cf/RunLoop.h"
#include "platform/ui/QtInternal.h"
#include "platform/ui/SystemLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <memory>
#include <mutex>

namespace quorvel::ui {

// Drains the main run loop from Qt's event loop. The run loop calls its wake
// handler on whatever thread posted; the handler only writes to an event counter
// (eventfd) that a socket notifier on the main thread watches, so no Qt call is made
// from a foreign thread and the hand-over is a plain write and read of a descriptor.
struct Application::Impl {
    // Shared with the wake handler, which holds it weakly. The mutex keeps the descriptor open
    // during a write from a posting thread, and -1 turns late wakes into no-ops.
    struct WakeTarget {
        std::mutex mutex;
        int fd = -1;
    };

    std::unique_ptr<QApplication> ownedApplication;
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<WakeTarget> wakeTarget = std::make_shared<WakeTarget>();
    int wakeFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer timer;
    bool draining = false;
    std::vector<std::string> modes{std::string(kDefaultRunLoopMode)};

    Impl()
    {
        loop = RunLoop::current().shared();
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { drain(); });
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) {
            systemLog(std::string("cannot make the run loop's wake-up counter: ") + std::strerror(errno) +
                      "; posted work runs only when the run loop is run directly");
        } else {
            notifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
                std::uint64_t count = 0;
                // Reading resets the counter, so three posts before this point cost one drain.
                // Left unread, the descriptor would stay readable and the notifier would keep
                // firing.
                [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
                drain();
            });
        }
        wakeTarget->fd = wakeFd;
        std::weak_ptr<WakeTarget> weak = wakeTarget;
        loop->setWakeHandler([weak] {
            if (auto target = weak.lock()) {
                std::lock_guard<std::mutex> lock(target->mutex);
                wake(target->fd);
            }
        });
        // Work queued before the handler was installed signalled nothing, so one drain is
        // requested here.
        queueDrain();
    }

    ~Impl()
    {
        // Order matters: detach the handler, wait out a write in progress by taking the lock, then
        // remove the notifier before closing the descriptor it watches.
        loop->setWakeHandler(nullptr);
        {
            std::lock_guard<std::mutex> lock(wakeTarget->mutex);
            wakeTarget->fd = -1;
        }
        notifier.reset();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    static void wake(int fd)
    {
        if (fd < 0)
            return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = ::write(fd, &one, sizeof one);
    }

    // Main thread.
    void queueDrain() { wake(wakeFd); }

    // Main thread.
    void drain()
    {
        if (draining)
            return;  // a work item is running (perhaps a nested event loop): it finishes first
        draining = true;
        // Copied because work may push or pop modes while the drain runs; arm() afterwards looks
        // at the mode then on top.
        const std::string mode = modes.back();
        // An exception cuts the drain short, so it is repeated for the due items still queued.
        for (bool again = true; again;) {
            again = false;
            try {
                loop->drain(mode);
            } catch (const std::exception& e) {
                systemLog(std::string("an exception ended run-loop work: ") + e.what());
                again = true;
            } catch (...) {
                systemLog("an exception ended run-loop work");
                again = true;
            }
        }
        draining = false;
        arm();
    }

    void arm()
    {
        const double seconds = loop->secondsUntilNextWork(modes.back());
        if (seconds < 0.0) {
            timer.stop();
            return;
        }
        // Rounded up so the timer does not fire before the item is due: 0.0004 s becomes 1 ms.
        // Work already due gives 0, which lets Qt handle other events between drains.
        timer.start(static_cast<int>(std::ceil(seconds * 1000.0)));
    }
};

namespace {

Application* gApplication = nullptr;
Application::Impl* gImpl = nullptr;

// QApplication keeps references to these, so they need static storage.
int gArgc = 1;
char gProgramName[64] = "quorvel";
char* gArgv[] = {gProgramName, nullptr};

}

Application::Application() = default;
Application::~Application() = default;

Application& Application::shared()
{
    if (gApplication != nullptr)
        return *gApplication;
    std::unique_ptr<QApplication> owned;
    if (QCoreApplication::instance() == nullptr) {
        const char* name = program_invocation_short_name;
        if (name != nullptr && *name != '\0') {
            std::strncpy(gProgramName, name, sizeof gProgramName - 1);
            gProgramName[sizeof gProgramName - 1] = '\0';
        }
        owned = std::make_unique<QApplication>(gArgc, gArgv);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        systemLog("the process runs a Qt application without widgets; windows of the view toolkit need QApplication");
    }
    gImpl = new Impl;
    gImpl->ownedApplication = std::move(owned);
    gApplication = new Application;
    return *gApplication;
}

bool Application::exists() { return gApplication != nullptr; }

void Application::shutdown()
{
    if (gApplication == nullptr)
        return;
    // Held back so that the timer and notifier are destroyed while QApplication still exists.
    std::unique_ptr<QApplication> owned = std::move(gImpl->ownedApplication);
    delete gImpl;
    gImpl = nullptr;
    delete gApplication;
    gApplication = nullptr;
    owned.reset();
}

int Application::run() { return QApplication::exec(); }

void Application::quit() { QCoreApplication::quit(); }

void Application::processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Application::runUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = static_cast<qint64>(std::ceil(std::max(0.0, timeoutSeconds) * 1000.0));
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    // Has no slot; its expiry only wakes the blocking processEvents() below, which could otherwise
    // sleep past the limit.
    deadline.start(static_cast<int>(limit));
    for (;;) {
        if (condition && condition())
            return true;
        // With a zero or negative timeout this returns before any event is processed.
        if (clock.elapsed() >= limit)
            return condition ? condition() : true;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void Application::runFor(double seconds) { runUntil(nullptr, seconds); }

std::string Application::currentRunLoopMode() const { return gImpl->modes.back(); }

void Application::pushRunLoopMode(std::string_view mode)
{
    gImpl->modes.emplace_back(mode);
    gImpl->queueDrain();
}

void Application::popRunLoopMode()
{
    // The bottom mode stays, so modes.back() is valid even after an unmatched pop.
    if (gImpl->modes.size() > 1)
        gImpl->modes.pop_back();
    gImpl->queueDrain();
}

ModalRunLoopMode::ModalRunLoopMode(std::string_view mode) { Application::shared().pushRunLoopMode(mode); }

ModalRunLoopMode::~ModalRunLoopMode() { Application::shared().popRunLoopMode(); }

}
