/*
 * Checks the parts of the standalone program that need neither a sound server nor a window, from
 * command line parsing and state files to autosave timing and the objects shared between threads.
 * Tests that touch files work in scratch folders, and the one that changes the environment
 * restores it. The autosave test passes in its own clock values, so it never waits. The gate and
 * queue tests run a second thread against the test's own and join it before the final checks.
 */
#include "host/quorvel/CommandLine.h"
#include "host/quorvel/KeyboardQueue.h"
#include "host/quorvel/RecentStates.h"
#include "host/quorvel/RenderGate.h"
#include "host/quorvel/StateAutosave.h"
#include "host/quorvel/StateFolder.h"

#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Action = ParsedStandaloneCommandLine::Action;

TEST(StandaloneCommandLine, OptionsAndErrors)
{
    auto parsed = parseStandaloneCommandLine({"--no-gui", "--no-connect", "--state", "s.plist", "--midi-connect",
                                              "a2j:Keys", "--midi-connect", "b:out"});
    ASSERT_EQ(parsed.action, Action::run);
    EXPECT_FALSE(parsed.options.gui);
    EXPECT_FALSE(parsed.options.connectOutputs);
    EXPECT_EQ(parsed.options.statePath, "s.plist");
    EXPECT_THAT(parsed.options.midiSources, ElementsAre("a2j:Keys", "b:out"));
    EXPECT_TRUE(parsed.options.captureSources.empty());
    EXPECT_EQ(parsed.options.captureSeconds, 10.0);

    parsed = parseStandaloneCommandLine(
        {"--capture-connect", "system:capture_1", "--capture-connect", "system:capture_2", "--capture-seconds", "2.5"});
    ASSERT_EQ(parsed.action, Action::run) << parsed.error;
    EXPECT_THAT(parsed.options.captureSources, ElementsAre("system:capture_1", "system:capture_2"));
    EXPECT_EQ(parsed.options.captureSeconds, 2.5);

    parsed = parseStandaloneCommandLine({});
    EXPECT_TRUE(parsed.options.gui);
    EXPECT_TRUE(parsed.options.connectOutputs);
    EXPECT_EQ(parsed.options.clientName, "Quorvel");

    EXPECT_EQ(parseStandaloneCommandLine({"--no-gui", "--help"}).action, Action::help);
    // Each row pairs arguments with text the error must contain. An empty --state value is refused
    // like a missing one, 0.5 and 61 lie just outside the accepted 1 to 60, and a third capture
    // source is one too many.
    for (const auto& [arguments, named] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--state"}, "--state"}, {{"--midi-connect"}, "--midi-connect"}, {{"--state", ""}, "--state"},
             {{"--gui"}, "'--gui'"}, {{"extra"}, "'extra'"}, {{"--capture-connect"}, "--capture-connect"},
             {{"--capture-connect", "a", "--capture-connect", "b", "--capture-connect", "c"}, "more than twice"},
             {{"--capture-seconds", "0.5"}, "1 to 60"}, {{"--capture-seconds", "61"}, "1 to 60"},
             {{"--capture-seconds", "ten"}, "'ten'"}, {{"--capture-seconds"}, "--capture-seconds"}}) {
        parsed = parseStandaloneCommandLine(arguments);
        EXPECT_EQ(parsed.action, Action::usageError) << named;
        EXPECT_THAT(parsed.error, HasSubstr(named));
    }
}

// Sets an environment variable, or unsets it for a null value, and puts back what it found on
// destruction. The environment belongs to the whole process, so a value left behind would reach
// later tests. Only the pointer to the name is kept, so the name must outlive the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        // Copied before the change, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StateFolder, FollowsXdgConfigHomeElseTheHomeFolder)
{
    ScopedVariable home("HOME", "/home/player");
    {
        ScopedVariable config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(StateFolder::autosavePath(), "/srv/config/quorvel/last.plist");
    }
    // Unset, empty and relative values must all fall back to .config under HOME. The cast gives
    // the list a single element type, which a bare nullptr beside string literals would not.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        ScopedVariable config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(StateFolder::autosavePath(), "/home/player/.config/quorvel/last.plist");
        EXPECT_EQ(StateFolder::recentPath(), "/home/player/.config/quorvel/recent.plist");
    }
}

TEST(RecentStates, NewestFirstWithoutRepeatsUpToTheLimitAndKeptInTheFile)
{
    test::ScratchFolder dir;
    const std::string file = dir.file("recent.plist");
    RecentStates recent(file);
    recent.load();
    EXPECT_TRUE(recent.paths().empty()) << "no file yet";
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(recent.add("/states/" + std::to_string(i) + ".plist")) << recent.error();
    // The ten additions leave 9 down to 2, as the limit is eight. Adding 5 again moves it to the
    // front instead of listing it twice, so nothing else drops out.
    ASSERT_TRUE(recent.add("/states/5.plist"));
    EXPECT_THAT(recent.paths(), ElementsAre("/states/5.plist", "/states/9.plist", "/states/8.plist", "/states/7.plist",
                                            "/states/6.plist", "/states/4.plist", "/states/3.plist", "/states/2.plist"));
    ASSERT_TRUE(recent.remove("/states/9.plist"));

    // A second object on the same file sees the seven paths left, so add and remove must have
    // written the file themselves.
    RecentStates again(file);
    again.load();
    EXPECT_EQ(again.paths(), recent.paths());
    EXPECT_EQ(again.paths().size(), RecentStates::kLimit - 1);
}

TEST(RecentStates, AFileThatIsNotAListIsAnEmptyList)
{
    test::ScratchFolder dir;
    for (const char* text : {"not a property list", "<plist><dict/></plist>"}) {
        std::ofstream(dir.file("recent.plist")) << text;
        RecentStates recent(dir.file("recent.plist"));
        recent.load();
        EXPECT_TRUE(recent.paths().empty()) << text;
    }
}

// The state is written once the instrument has held still for the quiet time after a
// change, once per change, and what a run starts from counts as a change.
TEST(StateAutosave, WritesOnceTheInstrumentHeldStillAfterAChange)
{
    using Clock = StateAutosave::Clock;
    using std::chrono::milliseconds;
    const Clock::time_point t0{};
    const StateAutosave::Snapshot start{{0.5f, 0.2f}, 0, 100, "/a.wav"};
    StateAutosave autosave;
    EXPECT_FALSE(autosave.due(start, t0));
    EXPECT_FALSE(autosave.due(start, t0 + StateAutosave::kQuietTime - milliseconds(1)));
    EXPECT_TRUE(autosave.due(start, t0 + StateAutosave::kQuietTime)) << "the start is not on disk yet";
    autosave.saved();
    EXPECT_FALSE(autosave.due(start, t0 + milliseconds(60000))) << "nothing changed since";

    // A knob turned for a while is written once, when it rests.
    StateAutosave::Snapshot turning = start;
    Clock::time_point t = t0 + milliseconds(60000);
    // Step 0 repeats the value already saved, so the first change comes at step 1. Each further
    // step arrives before the quiet time is over and starts it again.
    for (int step = 0; step < 20; ++step, t += milliseconds(500)) {
        turning.parameters[0] = 0.5f + 0.01f * float(step);
        EXPECT_FALSE(autosave.due(turning, t)) << step;
    }
    // The loop leaves t at 70000 ms, one step past the last turn at 69500 ms, so 500 ms come off
    // before the quiet time is added.
    EXPECT_TRUE(autosave.due(turning, t - milliseconds(500) + StateAutosave::kQuietTime));
    autosave.saved();

    // A failed write waits another quiet time and is reported once.
    StateAutosave::Snapshot moved = turning;
    moved.loopStop = 50;
    t += milliseconds(100000);
    // The quiet time runs from the call that first sees the change; the 100 seconds before it do
    // not count.
    EXPECT_FALSE(autosave.due(moved, t));
    t += StateAutosave::kQuietTime;
    ASSERT_TRUE(autosave.due(moved, t));
    // The result tells the caller whether to report the failure: true the first time, false when
    // the retry fails too.
    EXPECT_TRUE(autosave.failed(t));
    EXPECT_FALSE(autosave.due(moved, t + milliseconds(500)));
    ASSERT_TRUE(autosave.due(moved, t + StateAutosave::kQuietTime));
    EXPECT_FALSE(autosave.failed(t + StateAutosave::kQuietTime)) << "said once";
    autosave.saved();
    EXPECT_FALSE(autosave.due(moved, t + 10 * StateAutosave::kQuietTime));
}

// The process callback and a re-initialisation are never inside together: a plain
// counter that only the side inside the gate touches would be a data race otherwise,
// which ThreadSanitizer reports.
TEST(RenderGate, KeepsTheTwoSidesApartWithoutMakingTheProcessSideWait)
{
    RenderGate gate;
    long inside = 0;
    std::atomic<bool> done{false};
    std::atomic<long> silentCycles{0};
    std::thread process([&] {
        while (!done.load()) {
            if (gate.tryEnter()) {
                ++inside;
                gate.leave();
            } else {
                silentCycles.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // close must not return while the other thread is between tryEnter and leave, or the two
        // increments would overlap.
        gate.close();
        ++inside;
        gate.open();
    }
    done = true;
    process.join();
    // This side adds exactly 2000 and the other an amount that depends on scheduling, so only a
    // lower bound can be checked.
    EXPECT_GE(inside, 2000);

    gate.close();
    EXPECT_FALSE(gate.tryEnter()) << "a closed gate answers at once";
    gate.open();
    EXPECT_TRUE(gate.tryEnter());
    gate.leave();
}

// First in, first out; a full queue refuses; a consumer on another thread sees every
// message whole and in order (the thread sanitizer watches the hand-over).
TEST(KeyboardQueue, HandsMessagesOverInOrderAndRefusesWhenFull)
{
    KeyboardQueue queue;
    for (std::size_t i = 0; i < KeyboardQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.push(MidiMessage{0x90, std::uint8_t(i % 128), 100}));
    EXPECT_FALSE(queue.push(MidiMessage{0x80, 1, 0}));
    MidiMessage m;
    ASSERT_TRUE(queue.pop(m));
    EXPECT_EQ(m, (MidiMessage{0x90, 0, 100}));
    while (queue.pop(m)) {
    }

    constexpr int kMessages = 20000;
    std::thread consumer([&] {
        int expected = 0;
        MidiMessage got;
        while (expected < kMessages) {
            if (!queue.pop(got))
                continue;
            // Note and velocity repeat every 128 and 127 messages, so the pair repeats only after
            // 16256. Message 0 is note 0 at velocity 1 and message 128 is note 0 at velocity 2,
            // which exposes a skipped or mixed-up message.
            ASSERT_EQ(got, (MidiMessage{0x90, std::uint8_t(expected % 128), std::uint8_t(expected % 127 + 1)}));
            ++expected;
        }
    });
    // The index advances only on an accepted push, so a message refused by a full queue is tried
    // again.
    for (int i = 0; i < kMessages;)
        if (queue.push(MidiMessage{0x90, std::uint8_t(i % 128), std::uint8_t(i % 127 + 1)}))
            ++i;
    consumer.join();
    EXPECT_FALSE(queue.pop(m));
}

} // namespace
} // namespace quorvel
