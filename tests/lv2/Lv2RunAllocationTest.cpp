// The plug-in's run() allocates nothing, whatever a cycle carries: notes that cut it,
// parameter ports that move (Reverse File included, which asks the worker to turn the
// sample round), new sample paths and loop bounds handed to the worker, and requests
// for the announcements; on the thread that made the instance and on audio threads
// the process has never seen, where a library loaded with the plug-in that kept
// thread-local data would have the loader allocate its block on the first call.

#include "AllocationCounter.h"
#include "Lv2TestHost.h"
#include "ScratchFolder.h"

#include "lv2/InstrumentAccess.h"
#include "lv2/QuorvelLv2Uris.h"
#include "platform/au/AudioComponent.h"
#include "plugin/QuorvelProperties.h"
#include "plugin/QuorvelParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace quorvel;

// The count when the current run() began, and the sum over all hooked runs. They are globals
// because the hooks are plain functions with no argument to carry them. Taking differences keeps
// the test's own allocations between cycles out of the sum.
long gBefore = 0;
long gInRun = 0;

void beforeRun() { gBefore = test::allocationCount(); }
void afterRun() { gInRun += test::allocationCount() - gBefore; }
// The audio thread's own, while the instrument's workers run beside it.
void beforeRunOnThisThread() { gBefore = test::threadAllocationCount(); }
void afterRunOnThisThread() { gInRun += test::threadAllocationCount() - gBefore; }

class Lv2RunAllocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sample = scratch.file("tone.wav");
        std::vector<float> data(2 * 22050);
        for (std::size_t i = 0; i < 22050; ++i)
            data[2 * i] = data[2 * i + 1] = float(0.5 * std::sin(0.03 * double(i)));
        ASSERT_TRUE(qtest::writeStereoSample(sample, 44100.0, data));
        // A second name, so that a new path reaches the worker (the same one changes nothing).
        otherSample = scratch.file("tone-again.wav");
        std::filesystem::copy_file(sample, otherSample, std::filesystem::copy_options::overwrite_existing);

        ASSERT_NE(world.plugin(), nullptr);
        host = std::make_unique<qtest::Lv2TestHost>(world, 44100.0, 512);
        ASSERT_TRUE(host->ok());
        host->setSamplePath(0, sample);
        host->run(0, nullptr, nullptr);
        host->waitForWorker();
        gInRun = 0;
    }

    void TearDown() override
    {
        if (host != nullptr) {
            host->setRunHooks(nullptr, nullptr);
            host->holdWorker(false);
            host->waitForWorker();
        }
    }

    // Counts only run() itself; the worker is held, so nothing else runs meanwhile.
    void playCycles(int first, int count)
    {
        host->holdWorker(true);
        host->setRunHooks(beforeRun, afterRun);
        for (int cycle = first; cycle < first + count; ++cycle) {
            host->midi(std::uint32_t(cycle * 7 % 512), 0x90, std::uint8_t(48 + cycle % 24), 100);
            if (cycle % 3 == 0)
                host->midi(300, 0x80, std::uint8_t(48 + (cycle + 20) % 24), 0);
            host->setControl(kParam_GrainSize, float(cycle % 10) / 10.0f);
            host->setControl(kParam_FXDryWet, cycle % 2 == 0 ? 0.5f : 0.0f);
            if (cycle % 16 == 5)
                host->setControl(kParam_ReverseFile, host->control(kParam_ReverseFile) == 0.0f ? 1.0f : 0.0f);
            if (cycle % 16 == 9)
                host->setLoopBound(100, true, cycle * 10);
            if (cycle % 32 == 11)
                host->setSamplePath(200, cycle % 64 == 11 ? otherSample : sample);
            if (cycle % 8 == 3)
                host->getProperties(400);
            // Capture records while on and hands a take to the worker when it goes
            // off; MPE goes to the worker too.
            host->setControl(quorvel::lv2::kPortCapture, cycle % 5 < 3 ? 1.0f : 0.0f);
            host->setControl(quorvel::lv2::kPortMpe, cycle % 12 < 6 ? 1.0f : 0.0f);
            host->setInputs(right.data(), left.data());
            host->run(512, left.data(), right.data());
            for (std::size_t i = 0; i < 512; ++i)
                loudest = std::max(loudest, double(std::fabs(left[i])));
        }
        host->setRunHooks(nullptr, nullptr);
        host->holdWorker(false);
        host->waitForWorker();
    }

    const test::ScratchFolder scratch;
    qtest::Lv2World world;
    std::string sample, otherSample;
    std::unique_ptr<qtest::Lv2TestHost> host;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    double loudest = 0.0;
};

TEST_F(Lv2RunAllocationTest, CyclesOfEveryKindAllocateNothing)
{
    playCycles(0, 64);
    EXPECT_EQ(gInRun, 0);
    EXPECT_GT(loudest, 0.01);  // the cycles really played
}

TEST_F(Lv2RunAllocationTest, CyclesSendingTheGrainsToAUiAllocateNothing)
{
    host->setGrainDisplay(0, true);
    std::thread audio([&] { playCycles(0, 64); });
    audio.join();
    EXPECT_EQ(gInRun, 0);
    EXPECT_GT(host->announced().grainMessages, 10u) << "the grains went out";
}

TEST_F(Lv2RunAllocationTest, CyclesOnAudioThreadsNeverSeenBeforeAllocateNothing)
{
    // A host that starts a new audio thread when the user changes the device, or one
    // per cycle in a pool: each thread's very first run() counts.
    for (int thread = 0; thread < 4; ++thread) {
        std::thread audio([&] { playCycles(thread * 16, 16); });
        audio.join();
        EXPECT_EQ(gInRun, 0) << "thread " << thread;
    }
    EXPECT_GT(loudest, 0.01);
}

// The instrument's workers on and busy: FX Dry/Wet at 1 over dense grains, six-note
// chords, four workers (the Render Workers port), on audio threads made for the test,
// live and freewheeling. Only run()'s own thread is counted.
TEST_F(Lv2RunAllocationTest, CyclesWithThePoolBusyOnAFreshAudioThreadAllocateNothing)
{
    unsetenv("QUORVEL_RENDER_WORKERS");  // the test runs' switch would override the port
    const auto* access = static_cast<const lv2::InstrumentAccess*>(
        lilv_instance_get_extension_data(host->instance(), lv2::kInstrumentAccessUri));
    ASSERT_NE(access, nullptr);
    const AudioUnit unit = access->unit(lilv_instance_get_handle(host->instance()));
    // The worker threads running, and the grains they have built.
    const auto activity = [unit] {
        std::array<UInt64, 2> a{};
        UInt32 size = sizeof a;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_WorkerActivity, kAudioUnitScope_Global, 0, a.data(),
                                       &size),
                  noErr);
        return a;
    };
    host->setControl(lv2::kPortRenderWorkers, 4.0f);
    host->setLoopBound(0, true, 0);
    for (auto [id, value] : {std::pair{kParam_FXDryWet, 1.0f}, {kParam_GrainSize, 1.0f}, {kParam_GrainDensity, 1.0f},
                             {kParam_GrainSpeed, 1.0f}, {kParam_FXDimension, 0.6f}})
        host->setControl(id, value);
    host->run(0, nullptr, nullptr);
    host->waitForWorker();
    ASSERT_EQ(activity()[0], std::min(4u, std::thread::hardware_concurrency() - 1));

    for (const bool freeWheeling : {false, true}) {
        SCOPED_TRACE(freeWheeling ? "freewheeling" : "live");
        host->setFreeWheeling(freeWheeling);
        const UInt64 builtBefore = activity()[1];
        gInRun = 0;
        std::thread audio([&] {
            host->setRunHooks(beforeRunOnThisThread, afterRunOnThisThread);
            for (int cycle = 0; cycle < 96; ++cycle) {
                const int chord = cycle / 32;
                if (cycle % 32 == 0)
                    for (std::uint8_t key : {48, 52, 55, 60, 64, 67})
                        host->midi(std::uint32_t(cycle * 13 % 256), 0x90, std::uint8_t(key + chord), 100);
                if (cycle % 32 == 24)
                    for (std::uint8_t key : {48, 52, 55, 60, 64, 67})
                        host->midi(100, 0x80, std::uint8_t(key + chord), 0);
                const std::uint32_t frames = cycle % 3 == 0 ? 64 : (cycle % 3 == 1 ? 256 : 512);
                host->run(frames, left.data(), right.data());
                for (std::uint32_t i = 0; i < frames; ++i)
                    loudest = std::max(loudest, double(std::fabs(left[i])));
            }
            host->setRunHooks(nullptr, nullptr);
        });
        audio.join();
        EXPECT_EQ(gInRun, 0);
        EXPECT_GT(activity()[1], builtBefore + 20) << "the workers were busy";
    }
    EXPECT_GT(loudest, 0.01);
}

} // namespace
