// Grain Size and Envelope Type moved on their ports: the instrument's grain envelope is
// built by the worker, never inside run() nor inside a render, the other parameters
// still apply at once, a fast sweep ends on its last value with at most one job out,
// and a host that runs the work inside schedule_work gets every value in its cycle.

#include "Lv2TestHost.h"

#include "lv2/InstrumentAccess.h"
#include "lv2/QuorvelLv2Uris.h"
#include "platform/au/AudioComponent.h"
#include "plugin/QuorvelProperties.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::lv2;
using qtest::Lv2TestHost;
using qtest::Lv2World;

constexpr double kRate = 96000.0;
constexpr std::uint32_t kBlock = 128;

struct Builds {
    UInt64 control = 0;
    UInt64 render = 0;
};

class Lv2EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(world.plugin(), nullptr) << "Quorvel.lv2 not found in " QUORVEL_LV2_PATH;
        ASSERT_TRUE(host.ok());
        const auto* access = static_cast<const InstrumentAccess*>(
            lilv_instance_get_extension_data(host.instance(), kInstrumentAccessUri));
        ASSERT_NE(access, nullptr);
        unit = access->unit(lilv_instance_get_handle(host.instance()));
        ASSERT_NE(unit, nullptr);

        // A looped tone, so that six held notes keep every engine playing grains.
        const auto dir = std::filesystem::path(QUORVEL_BINARY_DIR) / "tests" / "lv2" / "scratch" / "envelope";
        std::filesystem::create_directories(dir);
        const std::string sample = (dir / "tone.wav").string();
        std::vector<float> data(2 * 48000);
        for (std::size_t i = 0; i < 48000; ++i)
            data[2 * i] = data[2 * i + 1] = float(0.5 * std::sin(0.02 * double(i)));
        SF_INFO info{};
        info.samplerate = int(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(sample.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_float(file, data.data(), 48000);
        sf_close(file);

        host.setSamplePath(0, sample);
        host.run(0, nullptr, nullptr);
        host.waitForWorker();
        for (std::uint8_t key = 48; key < 60; key += 2)
            host.midi(0, 0x90, key, 100);
        cycle();
        cycle();
    }

    // Only while the worker is idle or held: the read takes the lock the instrument's
    // envelope preparation tries.
    Builds builds()
    {
        UInt64 counts[2] = {0, 0};
        UInt32 size = sizeof counts;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_EnvelopeBuilds, kAudioUnitScope_Global, 0, counts, &size),
                  noErr);
        return Builds{counts[0], counts[1]};
    }

    float parameter(AudioUnitParameterID id)
    {
        AudioUnitParameterValue v = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }

    void cycle()
    {
        host.run(kBlock, left.data(), right.data());
        for (std::uint32_t i = 0; i < kBlock; ++i)
            loudest = std::max(loudest, double(std::fabs(left[i])));
    }

    Lv2World world;
    Lv2TestHost host{world, kRate, kBlock};
    AudioUnit unit = nullptr;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    double loudest = 0.0;
};

// Distinct grain lengths, none of them the size the ports start with.
float sweepValue(int i) { return 0.05f + 0.6f * float(i % 97) / 96.0f; }

TEST_F(Lv2EnvelopeTest, ASweepWaitingForTheWorkerBuildsNothingInRunAndEndsOnItsLastValue)
{
    const float before = parameter(kParam_GrainSize);
    const Builds start = builds();
    host.holdWorker(true);
    constexpr int kCycles = 40;
    for (int i = 0; i < kCycles; ++i) {
        host.setControl(kParam_GrainSize, sweepValue(i));
        host.setControl(kParam_Volume, 0.2f + 0.01f * float(i));
        cycle();
        // With the worker held nothing but run() can have built an envelope.
        const Builds now = builds();
        ASSERT_EQ(now.control, start.control) << "cycle " << i;
        ASSERT_EQ(now.render, start.render) << "cycle " << i;
        EXPECT_EQ(parameter(kParam_GrainSize), before) << "cycle " << i;
        EXPECT_EQ(parameter(kParam_Volume), 0.2f + 0.01f * float(i)) << "the other ports apply at once";
        EXPECT_LE(host.queuedJobs(), 1u) << "one envelope job out at a time";
    }
    EXPECT_EQ(host.queuedJobs(), 1u);

    // The job out carries the first value; the ports' last value follows it, and
    // nothing in between is ever built.
    host.holdWorker(false);
    host.waitForWorker();
    EXPECT_EQ(parameter(kParam_GrainSize), sweepValue(0));
    cycle();
    host.waitForWorker();
    EXPECT_EQ(parameter(kParam_GrainSize), sweepValue(kCycles - 1));
    cycle();
    EXPECT_EQ(host.queuedJobs(), 0u) << "nothing left to send once the instrument agrees";
    const Builds end = builds();
    EXPECT_EQ(end.control - start.control, 2u);
    EXPECT_EQ(end.render, start.render);
    EXPECT_GT(loudest, 0.01);
}

TEST_F(Lv2EnvelopeTest, ASweepAgainstARunningWorkerIsNeverBuiltByTheRender)
{
    // The worker sets the values while this thread renders six notes: every value a
    // slice sees has its envelope ready.
    const Builds start = builds();
    constexpr int kCycles = 400;
    for (int i = 0; i < kCycles; ++i) {
        host.setControl(kParam_GrainSize, sweepValue(i));
        if (i % 10 == 0)
            host.setControl(kParam_EnvelopeType, float(i / 10 % 7) / 6.0f);
        cycle();
    }
    host.waitForWorker();
    cycle();
    host.waitForWorker();
    EXPECT_EQ(parameter(kParam_GrainSize), sweepValue(kCycles - 1));
    EXPECT_EQ(parameter(kParam_EnvelopeType), float((kCycles - 1) / 10 % 7) / 6.0f);
    const Builds end = builds();
    EXPECT_EQ(end.render, start.render);
    EXPECT_GT(end.control, start.control);  // how many depends on how often the worker got a turn
    EXPECT_GT(loudest, 0.01);
}

TEST_F(Lv2EnvelopeTest, AHostThatWorksInsideScheduleWorkGetsEachValueInItsCycle)
{
    // Freewheeling: the work runs inside run(), before the cycle renders, so the
    // instrument follows the ports cycle by cycle and still builds nothing in a render.
    host.runWorkInline(true);
    const Builds start = builds();
    for (int i = 0; i < 60; ++i) {
        host.setControl(kParam_GrainSize, sweepValue(i));
        host.setControl(kParam_EnvelopeType, float(i % 5) / 4.0f);
        cycle();
        ASSERT_EQ(parameter(kParam_GrainSize), sweepValue(i)) << "cycle " << i;
        ASSERT_EQ(parameter(kParam_EnvelopeType), float(i % 5) / 4.0f) << "cycle " << i;
    }
    const Builds end = builds();
    EXPECT_EQ(end.render, start.render);
    EXPECT_GE(end.control, start.control + 60);
    EXPECT_EQ(host.queuedJobs(), 0u);
    EXPECT_GT(loudest, 0.01);
}

} // namespace
