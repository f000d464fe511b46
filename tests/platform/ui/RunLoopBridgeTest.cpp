/*
 * Checks that work queued on a RunLoop runs when the UI application turns its event loop, whether
 * it comes from another thread, is timed, is tied to a mode or throws. The tests share one
 * application and the main thread's loop. Queued closures capture locals by reference, so each
 * test runs the loop until its own work is done before it returns. The waits have a five second
 * limit, so lost work fails a test instead of hanging it.
 */
#include "platform/cf/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/SystemLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using quorvel::RunLoop;
using namespace quorvel::ui;

TEST(RunLoopBridge, WorkPostedFromAnotherThreadRunsInsideTheEventLoopOnTheMainThread)
{
    Application& app = Application::shared();
    // Taken before the thread starts, because current depends on the calling thread and would name
    // a different loop inside poster.
    RunLoop& mainLoop = RunLoop::current();
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread poster([&] {
        mainLoop.perform([&] {
            // Written before the atomic flag, so whoever sees ran set can also read ranOn.
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    // Joining first makes sure the work is already queued. Otherwise the next check could pass
    // just because nothing had been posted yet.
    poster.join();
    EXPECT_FALSE(ran.load());  // nothing runs until the event loop turns
    EXPECT_TRUE(app.runUntil([&] { return ran.load(); }, 5.0));
    EXPECT_EQ(ranOn, mainThread);
}

TEST(RunLoopBridge, TimedWorkRunsWhenDueThroughATimer)
{
    Application& app = Application::shared();
    bool ran = false;
    // Read before the work is scheduled, so the measured time can't come out shorter than the
    // delay.
    const auto start = RunLoop::Clock::now();
    RunLoop::current().performAfter(0.05, [&] { ran = true; });
    app.processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(app.runUntil([&] { return ran; }, 5.0));
    EXPECT_GE(RunLoop::Clock::now() - start, std::chrono::milliseconds(50));
}

TEST(RunLoopBridge, DefaultModeWorkWaitsWhileAModalPanelIsUp)
{
    Application& app = Application::shared();
    std::vector<std::string> ran;
    std::string modeInPanel;
    // Plays the user's part while the panel is up: it fills in the chosen paths and returns the
    // panel's response.
    OpenPanel::setResponderForTesting([&](const OpenPanel&, std::vector<std::string>& chosen) {
        modeInPanel = app.currentRunLoopMode();
        // Queued ahead of the common-mode work, so queue order alone would run it first. Only its
        // mode holds it back.
        RunLoop::current().perform([&] { ran.push_back("default"); });
        RunLoop::current().perform([&] { ran.push_back("common"); }, nullptr, RunLoop::kCommonModes);
        app.runUntil([&] { return !ran.empty(); }, 5.0);
        // The wait above ends at the first result, so this extra time gives default-mode work a
        // chance to run wrongly and be noticed.
        app.runFor(0.05);
        chosen = {"/sounds/one.wav", "/sounds/two.wav"};
        return static_cast<int>(kModalResponseOK);
    });
    auto panel = OpenPanel::openPanel();
    panel->setAllowsMultipleSelection(false);
    EXPECT_EQ(panel->runModal(), kModalResponseOK);
    EXPECT_EQ(modeInPanel, kModalPanelRunLoopMode);
    EXPECT_EQ(ran, (std::vector<std::string>{"common"}));
    EXPECT_EQ(panel->paths(), (std::vector<std::string>{"/sounds/one.wav"}));  // single selection

    EXPECT_EQ(app.currentRunLoopMode(), kDefaultRunLoopMode);
    // With the panel gone, the held work runs. It must finish here because it refers to ran.
    EXPECT_TRUE(app.runUntil([&] { return ran.size() == 2; }, 5.0));
    EXPECT_EQ(ran.back(), "default");

    OpenPanel::setResponderForTesting([](const OpenPanel&, std::vector<std::string>& chosen) {
        chosen = {"/ignored.wav"};
        return static_cast<int>(kModalResponseCancel);
    });
    EXPECT_EQ(panel->runModal(), kModalResponseCancel);
    EXPECT_TRUE(panel->paths().empty());
    // The responder is shared by all panels, so it is cleared to keep it from answering in later
    // tests.
    OpenPanel::setResponderForTesting(nullptr);
}

TEST(RunLoopBridge, AnExceptionFromPostedWorkIsLoggedAndLaterWorkStillRuns)
{
    Application& app = Application::shared();
    std::vector<std::string> lines;
    auto previous = setSystemLogSinkForTesting([&](std::string_view m) { lines.emplace_back(m); });
    bool later = false;
    RunLoop::current().perform([] { throw std::runtime_error("listener broke"); });
    RunLoop::current().perform([&] { later = true; });
    EXPECT_TRUE(app.runUntil([&] { return later; }, 5.0));
    // The sink refers to lines, so it has to be replaced before this function returns.
    setSystemLogSinkForTesting(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("listener broke"), std::string::npos);
}

}
