// The grains sent to the plug-in's UI: only after the UI asked and until it says it
// closed, at most thirty messages a second whatever the cycle length, each no larger
// than a whole snapshot.

#include "Lv2TestHost.h"
#include "ScratchFolder.h"

#include "lv2/QuorvelLv2Uris.h"
#include "plugin/QuorvelGrainDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace quorvel;
using quorvel::lv2::kGrainMessagesPerSecond;

class Lv2GrainDisplayTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override
    {
        const std::string sample = scratch.file("tone.wav");
        std::vector<float> data(2 * 44100);
        for (std::size_t i = 0; i < 44100; ++i)
            data[2 * i] = data[2 * i + 1] = float(0.5 * std::sin(0.01 * double(i)));
        ASSERT_TRUE(qtest::writeStereoSample(sample, 48000.0, data));
        ASSERT_NE(world.plugin(), nullptr);
        host = std::make_unique<qtest::Lv2TestHost>(world, 48000.0, 4096);
        ASSERT_TRUE(host->ok());
        host->setSamplePath(0, sample);
        host->run(0, nullptr, nullptr);
        host->waitForWorker();
    }
    // One second of cycles; answers the grain messages sent in it.
    std::uint32_t second(std::uint32_t cycle)
    {
        const std::uint32_t before = host->announced().grainMessages;
        std::vector<float> left(cycle), right(cycle);
        for (std::uint32_t done = 0; done < 48000; done += cycle) {
            host->run(cycle, left.data(), right.data());
            EXPECT_LE(host->announced().grainMessagesThisCycle, 1u);
        }
        return host->announced().grainMessages - before;
    }

    const quorvel::test::ScratchFolder scratch;
    qtest::Lv2World world;
    std::unique_ptr<qtest::Lv2TestHost> host;
};

TEST_P(Lv2GrainDisplayTest, GoOnlyWhileAUiAsksAtMostThirtyASecondAndBounded)
{
    const std::uint32_t cycle = GetParam();
    host->midi(0, 0x90, 60, 100);
    host->midi(0, 0x90, 64, 100);
    EXPECT_EQ(second(cycle), 0u) << "nobody asked";

    host->setGrainDisplay(0, true);
    const std::uint32_t sent = second(cycle);
    EXPECT_LE(sent, kGrainMessagesPerSecond);
    // A message goes out in the first cycle a thirtieth of a second after the last.
    const std::uint32_t spacing = (48000 / kGrainMessagesPerSecond + cycle - 1) / cycle * cycle;
    EXPECT_GE(sent, 48000 / spacing - 2);
    EXPECT_GT(host->announced().lastGrainCount, 0u);
    // An object with the property and a chunk no larger than a whole snapshot.
    EXPECT_LE(host->announced().largestGrainMessage, sizeof(QuorvelGrainDisplay) + 96);

    host->setGrainDisplay(0, false);
    second(cycle);  // the cycle that carried the message may still send
    EXPECT_EQ(second(cycle), 0u) << "the UI closed";
}

INSTANTIATE_TEST_SUITE_P(CycleLengths, Lv2GrainDisplayTest, ::testing::Values(64u, 512u, 4096u));

} // namespace
