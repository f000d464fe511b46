/*
 * Gives each thread that asks for one a queue of timed work, and runs that work on the same
 * thread. Other threads may post to a loop: an item goes in under the mutex, then a waiting run is
 * woken and the wake handler is called. Running takes items out one at a time and calls them with
 * the mutex released, so work may itself post, cancel or stop. Only the owning thread can run a
 * loop, and not from inside work that the loop is already running. The C functions at the end are
 * a thin layer over this.
 */
#include "platform/cf/RunLoop.h"

#include <algorithm>
#include <iterator>

#include <pthread.h>

namespace quorvel {

namespace {

// Marks a loop as running for the length of a drain, also when work throws.
class RunningGuard {
public:
    explicit RunningGuard(bool& running) : running_(running) { running_ = true; }
    ~RunningGuard() { running_ = false; }
    // A copy would clear the flag when it ended, while the drain was still going on.
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    bool& running_;
};

// Written as a negated test so that NaN, like zero and negative delays, means now.
RunLoop::Clock::time_point dueAfter(double seconds)
{
    const auto now = RunLoop::Clock::now();
    if (!(seconds > 0))
        return now;
    return now + std::chrono::duration_cast<RunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
}

}

// The constructing thread becomes the owner, which is what isCurrent compares against.
RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() = default;

// Each thread's loop hangs on a thread-specific key rather than on thread-local data:
// this library is loaded at run time by plug-ins, and the loader allocates a library's
// thread-local block on each new thread that touches it. The key's destructor drops
// the thread's reference when the thread ends.
namespace {

pthread_key_t loopKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, [](void* held) { delete static_cast<std::shared_ptr<RunLoop>*>(held); });
        return k;
    }();
    return key;
}

}

RunLoop& RunLoop::current()
{
    const pthread_key_t key = loopKey();
    auto* held = static_cast<std::shared_ptr<RunLoop>*>(pthread_getspecific(key));
    if (held == nullptr) {
        // Made on the thread's first request; later calls on the same thread find it under the
        // key.
        held = new std::shared_ptr<RunLoop>(new RunLoop);
        pthread_setspecific(key, held);
    }
    return **held;
}

void RunLoop::perform(std::function<void()> work, const void* owner, std::string_view mode)
{
    enqueue(Clock::now(), std::move(work), owner, mode);
}

void RunLoop::performAfter(double seconds, std::function<void()> work, const void* owner, std::string_view mode)
{
    enqueue(dueAfter(seconds), std::move(work), owner, mode);
}

void RunLoop::enqueue(Clock::time_point due, std::function<void()> work, const void* owner, std::string_view mode)
{
    if (!work)
        return;
    // The handler is copied under the lock but called after it is released, so it may call back
    // into the loop without deadlock.
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(Item{due, nextSequence_++, owner, std::string(mode), std::move(work)});
        handler = wakeHandler_;
    }
    wake_.notify_all();
    if (handler)
        handler();
}

void RunLoop::cancel(const void* owner)
{
    if (owner == nullptr)
        return;
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The stable form keeps the remaining items in posting order. Work that takeNext has
        // already removed is no longer in the queue and cannot be cancelled.
        auto keep = std::stable_partition(items_.begin(), items_.end(),
                                          [owner](const Item& item) { return item.owner != owner; });
        std::move(keep, items_.end(), std::back_inserter(dropped));
        items_.erase(keep, items_.end());
    }
    // The dropped work is destroyed here, outside the lock: its captures may post.
}

// The match goes one way: an item posted for the common modes runs in whatever mode is being run,
// but running the common modes does not pick up items of other modes.
bool RunLoop::modeMatches(const std::string& itemMode, std::string_view mode)
{
    return itemMode == mode || itemMode == kCommonModes;
}

bool RunLoop::takeNext(std::string_view mode, Clock::time_point now, std::uint64_t sequenceLimit, Item& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto best = items_.end();
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->sequence >= sequenceLimit || it->due > now || !modeMatches(it->mode, mode))
            continue;
        // The earliest due time wins, and the lower sequence number breaks ties. With (due 5,
        // number 2), (due 5, number 1) and (due 3, number 7), the order is 7, 1, 2.
        if (best == items_.end() || it->due < best->due || (it->due == best->due && it->sequence < best->sequence))
            best = it;
    }
    if (best == items_.end())
        return false;
    out = std::move(*best);
    items_.erase(best);
    return true;
}

std::size_t RunLoop::runDue(std::string_view mode)
{
    std::uint64_t limit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Work posted from now on gets this number or a higher one and waits for the next pass, so
        // work that keeps posting itself cannot hold this pass forever.
        limit = nextSequence_;
    }
    const auto now = Clock::now();
    std::size_t count = 0;
    Item item;
    while (takeNext(mode, now, limit, item)) {
        auto work = std::move(item.work);
        work();
        ++count;
    }
    return count;
}

std::size_t RunLoop::drain(std::string_view mode)
{
    // The thread test comes first, so running_ is read and written only by the owning thread and
    // needs no lock.
    if (!isCurrent() || running_)
        return 0;
    RunningGuard guard(running_);
    return runDue(mode);
}

std::size_t RunLoop::run(double seconds, std::string_view mode, bool returnAfterWork)
{
    if (!isCurrent() || running_)
        return 0;
    RunningGuard guard(running_);
    lastRunStopped_ = false;
    const auto deadline = dueAfter(seconds);
    std::size_t count = 0;
    for (;;) {
        // Due work runs before the stop flag and the deadline are looked at, so a run of zero
        // seconds still makes one pass.
        count += runDue(mode);
        if (returnAfterWork && count > 0)
            return count;
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopRequested_) {
            stopRequested_ = false;
            lastRunStopped_ = true;
            return count;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return count;
        auto wakeAt = deadline;
        bool dueNow = false;
        // Work posted since the pass ended is found here under the lock. If it is already due, the
        // wait is skipped; otherwise the wait ends at the earliest due time or the deadline.
        for (const auto& item : items_) {
            if (!modeMatches(item.mode, mode))
                continue;
            if (item.due <= now)
                dueNow = true;
            wakeAt = std::min(wakeAt, item.due);
        }
        if (!dueNow)
            wake_.wait_until(lock, wakeAt);
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so it cannot fall between a run's test of the flag and its wait,
        // where the wake-up would be lost.
        stopRequested_ = true;
    }
    wake_.notify_all();
}

double RunLoop::secondsUntilNextWork(std::string_view mode) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    Clock::time_point next{};
    for (const auto& item : items_) {
        if (!modeMatches(item.mode, mode))
            continue;
        if (!found || item.due < next)
            next = item.due;
        found = true;
    }
    if (!found)
        return -1.0;
    // Overdue work gives a negative difference, such as -0.5, which becomes 0. This keeps -1 free
    // to mean that nothing is queued for the mode.
    const double seconds = std::chrono::duration<double>(next - Clock::now()).count();
    return std::max(0.0, seconds);
}

void RunLoop::setWakeHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function turns the call off. An enqueue under way on another thread may still call
    // the handler it copied before.
    wakeHandler_ = std::move(handler);
}

bool RunLoop::isCurrent() const { return owner_ == std::this_thread::get_id(); }

}

const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFRunLoopRef CFRunLoopGetCurrent() { return &quorvel::RunLoop::current(); }

SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, double seconds, Boolean returnAfterSourceHandled)
{
    auto& loop = quorvel::RunLoop::current();
    const std::string name = mode == nullptr ? std::string(quorvel::RunLoop::kDefaultMode) : quorvel::toStdString(mode);
    const std::size_t ran = loop.run(seconds, name, returnAfterSourceHandled != 0);
    // A stop is reported ahead of handled work, even when the same run did both.
    if (loop.lastRunWasStopped())
        return kCFRunLoopRunStopped;
    if (returnAfterSourceHandled && ran > 0)
        return kCFRunLoopRunHandledSource;
    return kCFRunLoopRunTimedOut;
}

void CFRunLoopStop(CFRunLoopRef loop)
{
    if (loop != nullptr)
        loop->stop();
}
