// The plug-in's run() allocates nothing, whatever a cycle carries: notes that cut it,
// parameter ports that move (Reverse File included, which asks the worker to turn the
// sample round), new sample paths and loop bounds handed to the worker, and requests
// for the announcements.

#include "AllocationCounter.h"
#include "Lv2TestHost.h"

#include "plugin/QuorvelParameters.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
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

TEST(Lv2RunAllocationTest, CyclesOfEveryKindAllocateNothing)
{
    const auto dir = std::filesystem::path(QUORVEL_BINARY_DIR) / "tests" / "lv2" / "scratch" / "allocation";
    std::filesystem::create_directories(dir);
    const std::string sample = (dir / "tone.wav").string();
    {
        std::vector<float> data(2 * 22050);
        for (std::size_t i = 0; i < 22050; ++i)
            data[2 * i] = data[2 * i + 1] = float(0.5 * std::sin(0.03 * double(i)));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(sample.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_float(file, data.data(), 22050);
        sf_close(file);
    }

    qtest::Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    qtest::Lv2TestHost host(world, 44100.0, 512);
    ASSERT_TRUE(host.ok());
    host.setSamplePath(0, sample);
    host.run(0, nullptr, nullptr);
    host.waitForWorker();

    std::vector<float> left(512), right(512);
    double loudest = 0.0;
    // Jobs pile up instead of running, so none of the worker's allocations can fall between the
    // two hooks.
    host.holdWorker(true);
    host.setRunHooks(beforeRun, afterRun);
    for (int cycle = 0; cycle < 64; ++cycle) {
        host.midi(std::uint32_t(cycle * 7 % 512), 0x90, std::uint8_t(48 + cycle % 24), 100);
        // Ends the key started four cycles earlier, since (cycle + 20) % 24 equals (cycle - 4) %
        // 24. In cycles 0 and 3 that key has not been played yet.
        if (cycle % 3 == 0)
            host.midi(300, 0x80, std::uint8_t(48 + (cycle + 20) % 24), 0);
        host.setControl(kParam_GrainSize, float(cycle % 10) / 10.0f);
        host.setControl(kParam_FXDryWet, cycle % 2 == 0 ? 0.5f : 0.0f);
        // Flips the port in cycles 5, 21, 37 and 53, so the sample is asked for in both
        // directions.
        if (cycle % 16 == 5)
            host.setControl(kParam_ReverseFile, host.control(kParam_ReverseFile) == 0.0f ? 1.0f : 0.0f);
        if (cycle % 16 == 9)
            host.setLoopBound(100, true, cycle * 10);
        if (cycle % 32 == 11)
            host.setSamplePath(200, sample);
        // Cycles 11 and 43 carry both a new path and a request.
        if (cycle % 8 == 3)
            host.getProperties(400);
        host.run(512, left.data(), right.data());
        for (std::size_t i = 0; i < 512; ++i)
            loudest = std::max(loudest, double(std::fabs(left[i])));
    }
    // The hooks go before the worker is let loose, so the held jobs are not counted.
    host.setRunHooks(nullptr, nullptr);
    host.holdWorker(false);
    host.waitForWorker();

    EXPECT_EQ(gInRun, 0);
    EXPECT_GT(loudest, 0.01);  // the cycles really played
}

} // namespace
