#pragma once

// A per-thread queue of work that the thread's host drains: a command-line host or a
// test calls run(), a GUI host calls drain() from its toolkit's event loop when the
// wake handler tells it that work arrived (or when the next timed item is due).
//
// Work runs in the order it falls due, and among items due at the same time in the
// order it was posted. Draining never re-enters: a drain (or run) called from inside
// a work item answers at once without running anything. Work can be tagged with an
// owner and cancelled by owner; cancelled items that have not started never run.
//
// Work is tied to a mode: a drain in a mode runs the items posted for that mode and
// for kCFRunLoopCommonModes, and leaves the others waiting.

#include "platform/cf/CFString.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel {

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::string_view kDefaultMode = "kCFRunLoopDefaultMode";
    static constexpr std::string_view kCommonModes = "kCFRunLoopCommonModes";

    // The calling thread's run loop, made on first use. It lives while its thread
    // lives and while anyone holds a shared reference to it. // CT
    static RunLoop& current();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queue work from any thread (not the render thread: it allocates). // CT
    void perform(std::function<void()> work, const void* owner = nullptr, std::string_view mode = kDefaultMode);
    // Queue work that falls due after a delay in seconds. // CT
    void performAfter(double seconds, std::function<void()> work, const void* owner = nullptr,
                      std::string_view mode = kDefaultMode);
    // Drops every queued item of an owner. Safe from inside a work item and from any
    // thread; an item that already started finishes. Null cancels nothing. // CT
    void cancel(const void* owner);

    // On the owning thread: runs the items of the mode that are due now and were
    // queued before the call began; answers how many ran. Zero when called from
    // another thread or from inside a work item. // CT
    std::size_t drain(std::string_view mode = kDefaultMode);
    // On the owning thread: waits for work and runs it until the time is up (or,
    // with returnAfterWork, until at least one item ran); answers how many ran. // CT
    std::size_t run(double seconds, std::string_view mode = kDefaultMode, bool returnAfterWork = false);
    // Wakes a thread blocked in run(), which then returns. // CT
    void stop();
    // Whether the last run() ended through stop(). // CT
    bool lastRunWasStopped() const { return lastRunStopped_; }

    // Seconds until the next queued item of the mode falls due: 0 when one is due,
    // a negative value when none is queued. // CT
    double secondsUntilNextWork(std::string_view mode = kDefaultMode) const;
    // Called on the posting thread whenever work is queued, so that a toolkit can
    // schedule a drain on the owning thread. // CT
    void setWakeHandler(std::function<void()> handler);

    bool isCurrent() const;  // CT: true on the owning thread
    std::shared_ptr<RunLoop> shared() { return shared_from_this(); }  // CT

private:
    struct Item {
        Clock::time_point due;
        std::uint64_t sequence;
        const void* owner;
        std::string mode;
        std::function<void()> work;
    };

    RunLoop();
    void enqueue(Clock::time_point due, std::function<void()> work, const void* owner, std::string_view mode);
    bool takeNext(std::string_view mode, Clock::time_point now, std::uint64_t sequenceLimit, Item& out);
    std::size_t runDue(std::string_view mode);
    static bool modeMatches(const std::string& itemMode, std::string_view mode);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    std::uint64_t nextSequence_ = 0;
    bool stopRequested_ = false;
    bool running_ = false;
    bool lastRunStopped_ = false;
    std::thread::id owner_;
    std::function<void()> wakeHandler_;
};

}

// The names the editor side uses. A run-loop reference is the thread's RunLoop.
using CFRunLoopRef = quorvel::RunLoop*;
using CFRunLoopMode = CFStringRef;

extern "C" {

extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

enum : SInt32 {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4,
};

CFRunLoopRef CFRunLoopGetCurrent();  // CT
// Runs the current thread's loop in a mode for up to seconds. // CT
SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, double seconds, Boolean returnAfterSourceHandled);
void CFRunLoopStop(CFRunLoopRef loop);  // CT

} // extern "C"
