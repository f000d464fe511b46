/*
 * Runs the shifter with spreading and clipping off and on, at the full grain size, a short one and
 * a single sample, and requires the allocation count to stand still.
 */
#include "TestStream.h"
#include "spectral/FrequencyShifter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(FrequencyShifterAllocation, ProcessAllocatesNothing)
{
    FrequencyShifter s(44100.0f, test::testStream());
    s.allocateFFTBuffer(13230);
    std::vector<float> grain(13230, 0.1f), window(13230, 1.0f);
    s.setDryWet(0.5f);
    s.setShiftFrequency(250.0f);
    struct Setting { float spread, clip; };
    for (const Setting& set : {Setting{0.0f, 0.0f}, Setting{0.5f, 0.0f}, Setting{1.0f, 0.7f}}) {
        s.setPhaseRandomization(set.spread);
        s.setSpectralClip(set.clip);
        for (std::uint32_t count : {13230u, 441u, 1u}) {
            // Read after the buffer setup and the setters, so only process and reset are held to
            // zero allocations.
            const long before = test::allocationCount();
            s.process(window.data(), grain.data(), count);
            s.reset();
            EXPECT_EQ(test::allocationCount(), before) << "spread " << set.spread << ", count " << count;
        }
    }
}

} // namespace
} // namespace quorvel
