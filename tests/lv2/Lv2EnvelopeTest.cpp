// Grain Size and Envelope Type moved on their ports apply in run() like every other
// port, and their grain envelope is never built inside run(): the instrument's own
// builder makes it. A live host hears a change once it is ready; a freewheeling one
// (the lv2:freeWheeling port) from the cycle that moved the port, whatever the timing.

#include "Lv2TestHost.h"

#include "lv2/InstrumentAccess.h"
#include "lv2/QuorvelLv2Uris.h"
#include "platform/au/AudioComponent.h"
#include "plugin/QuorvelProperties.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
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
        samplePath = scratch.file("tone.wav");
        const std::string& sample = samplePath;
        std::vector<float> data(2 * 48000);
        for (std::size_t i = 0; i < 48000; ++i)
            data[2 * i] = data[2 * i + 1] = float(0.5 * std::sin(0.02 * double(i)));
        ASSERT_TRUE(qtest::writeStereoSample(sample, kRate, data));

        host.setSamplePath(0, sample);
        host.run(0, nullptr, nullptr);
        host.waitForWorker();
        ASSERT_EQ(instrumentSamplePath(), sample) << "the instrument did not take the sample";
        for (std::uint8_t key = 48; key < 60; key += 2)
            host.midi(0, 0x90, key, 100);
        cycle();
        cycle();
    }

    // The path of the sample the instrument holds (nothing while it holds none).
    std::string instrumentSamplePath()
    {
        UInt32 length = 0;
        UInt32 size = sizeof length;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePathLength, kAudioUnitScope_Global, 0, &length, &size),
                  noErr);
        std::string path(kMaxFilePathBytes, '\0');
        size = UInt32(path.size());
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, path.data(), &size),
                  noErr);
        path.resize(std::min<std::size_t>(length, path.size()));
        return path.find('\0') == std::string::npos ? path : std::string();
    }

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

    UInt32 offlineRender()
    {
        UInt32 value = 2;
        UInt32 size = sizeof value;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &value, &size),
                  noErr);
        return value;
    }

    void cycle()
    {
        host.run(kBlock, left.data(), right.data());
        for (std::uint32_t i = 0; i < kBlock; ++i)
            loudest = std::max(loudest, double(std::fabs(left[i])));
        played.insert(played.end(), left.begin(), left.end());
    }

    const quorvel::test::ScratchFolder scratch;
    Lv2World world;
    Lv2TestHost host{world, kRate, kBlock};
    AudioUnit unit = nullptr;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    double loudest = 0.0;
    std::vector<float> played;
    std::string samplePath;
};

// Distinct grain lengths, none of them the size the ports start with.
float sweepValue(int i) { return 0.05f + 0.6f * float(i % 97) / 96.0f; }

TEST_F(Lv2EnvelopeTest, LiveEveryPortAppliesInItsCycleAndNoRunBuildsAnEnvelope)
{
    host.setFreeWheeling(false);
    cycle();
    host.waitForWorker();
    ASSERT_EQ(offlineRender(), 0u) << "the port's 0 reached the instrument";

    // With the worker held nothing the plug-in sends it can run: the sweep reaches the
    // instrument from run() alone.
    const Builds start = builds();
    host.holdWorker(true);
    constexpr int kCycles = 200;
    for (int i = 0; i < kCycles; ++i) {
        host.setControl(kParam_GrainSize, sweepValue(i));
        host.setControl(kParam_EnvelopeType, float(i % 7) / 6.0f);
        host.setControl(kParam_Volume, 0.2f + 0.001f * float(i));
        cycle();
        ASSERT_EQ(parameter(kParam_GrainSize), sweepValue(i)) << "cycle " << i;
        ASSERT_EQ(parameter(kParam_EnvelopeType), float(i % 7) / 6.0f) << "cycle " << i;
        ASSERT_EQ(parameter(kParam_Volume), 0.2f + 0.001f * float(i)) << "cycle " << i;
        ASSERT_EQ(builds().render, start.render) << "cycle " << i;
    }
    EXPECT_EQ(host.queuedJobs(), 0u) << "no parameter goes through the worker";
    host.holdWorker(false);
    // The builder has a thread of its own, which a loaded machine may not have run yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (builds().control == start.control && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(builds().control, start.control) << "the instrument's builder made them";
    EXPECT_GT(loudest, 0.01);
}

TEST_F(Lv2EnvelopeTest, FreewheelingEveryChangeIsHeardFromItsOwnCycleWhateverTheTiming)
{
    // The test host freewheels from the start; the fixture's cycles told the instrument.
    host.waitForWorker();
    ASSERT_EQ(offlineRender(), 1u);
    auto sweep = [&](Lv2TestHost& h, std::vector<float>& out) {
        for (int i = 0; i < 120; ++i) {
            h.setControl(kParam_GrainSize, sweepValue(i));
            h.setControl(kParam_EnvelopeType, float(i / 3 % 5) / 4.0f);
            h.run(kBlock, left.data(), right.data());
            out.insert(out.end(), left.begin(), left.end());
        }
    };
    const Builds start = builds();
    std::vector<float> first;
    sweep(host, first);
    EXPECT_EQ(builds().render, start.render) << "the slices waited for the builder";
    EXPECT_EQ(parameter(kParam_GrainSize), sweepValue(119));

    // A second instance, the same cycles on the same thread: the same sound, although
    // its builder kept another pace.
    Lv2TestHost other{world, kRate, kBlock};
    ASSERT_TRUE(other.ok());
    other.setSamplePath(0, samplePath);
    other.run(0, nullptr, nullptr);
    other.waitForWorker();
    for (std::uint8_t key = 48; key < 60; key += 2)
        other.midi(0, 0x90, key, 100);
    for (int i = 0; i < 2; ++i)
        other.run(kBlock, left.data(), right.data());
    std::vector<float> second;
    sweep(other, second);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "a freewheeling render does not depend on the builder's timing";
    double peak = 0.0;
    for (float v : first)
        peak = std::max(peak, double(std::fabs(v)));
    EXPECT_GT(peak, 0.01);

    host.setFreeWheeling(false);
    cycle();
    host.waitForWorker();
    EXPECT_EQ(offlineRender(), 0u) << "back to live when the host stops freewheeling";
}

} // namespace
