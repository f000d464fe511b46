/*
 * Checks that once an engine is built, setting its controls, rendering, resetting and receiving
 * new data leave the allocation count unchanged. The engine and both vectors are created before
 * the count is first read, so their memory is not included.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include "AllocationCounter.h"

namespace quorvel {
namespace {

TEST(QuorvelCoreAllocation, ControlsAndRenderAllocateNothing)
{
    const std::vector<float> data = test::testSignal(44100);
    QuorvelCore engine(44100.0f);
    std::vector<float> out(4096);

    const long before = test::allocationCount();
    engine.setAudioData(data.data(), 44100);
    // Envelope rebuilds, region changes, scatter, reverse, modulation and the spectral
    // effect, each at least once.
    for (int block = 0; block < 40; ++block) {
        engine.setPitch(300.0f + block);
        engine.setModPitch(block % 2 ? 0.0f : 220.0f);
        engine.setModDepth(block % 3 ? 0.5f : 0.0f);
        engine.setModSmooth(0.2f);
        // Rises from 0.2 to 0.98, giving a new grain length and so an envelope rebuild in each
        // block. The differing periods of the other controls mix their settings.
        engine.setGrainSize(0.2f + 0.02f * block);
        engine.setDensity(0.8f);
        engine.setSpeed(0.7f);
        engine.setEType(block % 4 ? 0.3f : 0.9f);
        engine.setGranularMode(block % 5 == 0);
        engine.setQuantize(block % 7 == 0);
        engine.setGrainReverse(block % 2 == 0);
        engine.setLoopActive(block % 11 != 0);
        engine.setLoopStartIndex(block % 3 ? 1000 : 0);
        engine.setLoopStopIndex(block % 3 ? 4000 : 44100);
        engine.setRndAmount(block % 2 ? 0.3f : 0.0f);
        engine.setDryWet(block % 4 == 1 ? 0.5f : 0.0f);
        engine.setShift(100.0f);
        engine.setSpread(0.4f);
        engine.setClip(0.2f);
        engine.render(out.data(), block == 20 ? 0 : 4096);
        if (block == 30)
            engine.reset();
    }
    // Compared once after the loop, so that no test assertion can allocate inside the measured
    // span.
    EXPECT_EQ(test::allocationCount() - before, 0);
}

} // namespace
} // namespace quorvel
