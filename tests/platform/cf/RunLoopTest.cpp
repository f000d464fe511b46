/*
 * Exercises the order, nesting, cancelling, modes and threading of a run loop, first through
 * RunLoop's own calls and then through the CFRunLoop functions. The tests post closures on the
 * current thread's loop, let drain or run execute them, and compare what the closures recorded
 * with the counts or result codes returned. Closures capture locals by reference, so a test must
 * see its work run or cancelled before its body ends.
 */
#include "platform/cf/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using quorvel::RunLoop;

TEST(RunLoop, RunsWorkInDueOrderThenPostingOrder)
{
    RunLoop& loop = RunLoop::current();
    std::vector<std::string> ran;
    // Posted first but due last, so plain posting order could not produce the sequence expected
    // below.
    loop.performAfter(0.02, [&] { ran.push_back("late"); });
    loop.perform([&] { ran.push_back("a"); });
    loop.perform([&] { ran.push_back("b"); });
    loop.performAfter(0.01, [&] { ran.push_back("soon"); });
    loop.perform([&] { ran.push_back("c"); });

    EXPECT_EQ(loop.drain(), 3u);  // the timed items are not due yet
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_GT(loop.secondsUntilNextWork(), 0.0);

    // A tenth of a second outlasts both delays, so the 0.01 and 0.02 items come due inside this
    // one run.
    loop.run(0.1, RunLoop::kDefaultMode);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "soon", "late"}));
    // A negative answer means nothing is queued at all, as opposed to the positive wait seen
    // above.
    EXPECT_LT(loop.secondsUntilNextWork(), 0.0);
}

TEST(RunLoop, NeverReentersAndLeavesWorkPostedDuringADrainForTheNext)
{
    RunLoop& loop = RunLoop::current();
    std::vector<int> ran;
    // 99 is a count neither nested call could give here, so a later 0 proves that the call was
    // made and returned at once.
    std::size_t innerDrain = 99;
    std::size_t innerRun = 99;
    loop.perform([&] {
        ran.push_back(1);
        // Queued while the drain is under way, so the outer drain counts 2 and this item is the
        // single one of the next drain.
        loop.perform([&] { ran.push_back(3); });
        innerDrain = loop.drain();
        innerRun = loop.run(0.01);
    });
    loop.perform([&] { ran.push_back(2); });

    EXPECT_EQ(loop.drain(), 2u);
    EXPECT_EQ(innerDrain, 0u);
    EXPECT_EQ(innerRun, 0u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.drain(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, CancelledWorkNeverRunsEvenWhenCancelledMidDrain)
{
    RunLoop& loop = RunLoop::current();
    // Only the addresses of these two ints matter: they are the tags by which work is cancelled.
    int owner = 0;
    int other = 0;
    std::vector<int> ran;
    loop.perform([&] {
        ran.push_back(1);
        // Item 2 is already queued for the same pass and item 4 is still waiting on its delay;
        // this one call has to drop both.
        loop.cancel(&owner);
    });
    loop.perform([&] { ran.push_back(2); }, &owner);
    loop.perform([&] { ran.push_back(3); }, &other);
    loop.performAfter(0.001, [&] { ran.push_back(4); }, &owner);

    // Runs well past the 0.001 delay, so a missing 4 means cancelled and not merely too early.
    loop.run(0.02);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(RunLoop, WorkOfAnotherModeWaitsAndCommonModesRunEverywhere)
{
    RunLoop& loop = RunLoop::current();
    std::vector<std::string> ran;
    loop.perform([&] { ran.push_back("default"); });
    loop.perform([&] { ran.push_back("modal"); }, nullptr, "modal");
    loop.perform([&] { ran.push_back("common"); }, nullptr, RunLoop::kCommonModes);

    // The modal drain takes the modal and the common item and passes over the default one,
    // although that was posted first. The common item is then used up, which leaves 1 for the
    // default drain.
    EXPECT_EQ(loop.drain("modal"), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"modal", "common"}));
    EXPECT_EQ(loop.drain(), 1u);
    EXPECT_EQ(ran.back(), "default");
}

TEST(RunLoop, OtherThreadsPostAndWakeItButCannotDrainIt)
{
    RunLoop& loop = RunLoop::current();
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { wakes.fetch_add(1); });
    std::atomic<bool> ranOnOwner{false};
    const auto ownerThread = std::this_thread::get_id();
    std::size_t drainedElsewhere = 99;

    std::thread poster([&] {
        drainedElsewhere = loop.drain();
        loop.perform([&] { ranOnOwner = std::this_thread::get_id() == ownerThread; });
    });
    const std::size_t ran = loop.run(5.0, RunLoop::kDefaultMode, true);
    // The join comes before drainedElsewhere is read, because that is a plain variable written by
    // the other thread.
    poster.join();
    // The handler refers to the local counter, so it has to be detached before the counter goes
    // out of scope.
    loop.setWakeHandler(nullptr);

    EXPECT_EQ(ran, 1u);
    EXPECT_TRUE(ranOnOwner);
    EXPECT_EQ(drainedElsewhere, 0u);
    EXPECT_EQ(wakes.load(), 1);
}

TEST(RunLoop, StopEndsARunFromAnotherThread)
{
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    // The stop comes once the run is under way: its first work item says so.
    std::atomic<bool> running{false};
    loop->perform([&running] { running = true; });
    std::thread stopper([loop, &running] {
        while (!running.load())
            std::this_thread::yield();
        CFRunLoopStop(loop);
    });
    // With false as the last argument, handling the first item does not end the run; the stop
    // does, long before the ten seconds are up.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunStopped);
    stopper.join();

    loop->perform([] {});
    // An earlier stop must not carry over: this run handles its item and says so.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunHandledSource);
    // With nothing queued, the run still waits out its millisecond and reports a timeout.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.001, false), kCFRunLoopRunTimedOut);
}

}
