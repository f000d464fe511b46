// The render thread against the control thread, as ThreadSanitizer should see them.

#include "TestHost.h"

#include "dsp/DenormalGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

using namespace testunit;

TEST_F(OpenUnit, ParameterSetsWhileAnotherThreadRendersAreSeenWholeEachSlice)
{
    constexpr UInt32 frames = 64;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The render thread may finish slices before the first set below, so the gain in force at the
    // start has to be in this set as well.
    const std::set<Float32> gains = {0.25f, 0.5f, 1.0f};
    std::atomic<bool> done{false};
    std::atomic<int> slices{0};
    std::atomic<int> torn{0};
    std::atomic<int> failed{0};

    std::thread render([&] {
        RenderBuffers buffers(2, frames);
        AudioTimeStamp ts = sampleTime(0);
        // Both conditions must be met to stop, so at least 200 slices are checked even if the
        // control thread finishes its sets first. A failed render leaves the loop early instead of
        // repeating the error.
        while (!done.load() || slices.load() < 200) {
            if (AudioUnitRender(unit, nullptr, &ts, 0, frames, &buffers.list()) != noErr) {
                failed.fetch_add(1);
                break;
            }
            // The render reads the gain once per slice: every frame shows the same one.
            const Float32 gain = buffers.channel(0)[0];
            bool whole = gains.count(gain) == 1;
            // Frame 0 is gain × 1, so it gives the gain itself, and frame 3 must then be four
            // times that. The gains are powers of two, so the products are exact; a gain changing
            // in mid-slice breaks the equality.
            for (UInt32 i = 0; i < frames; ++i)
                whole = whole && buffers.channel(0)[i] == gain * Float32(i + 1);
            if (!whole)
                torn.fetch_add(1);
            slices.fetch_add(1);
            ts.mSampleTime += frames;
        }
    });
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    for (int i = 0; i < 20000; ++i) {
        const Float32 g = i % 3 == 0 ? 0.25f : i % 3 == 1 ? 0.5f : 1.0f;
        ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, g, 0), noErr);
    }
    done = true;
    render.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(slices.load(), 200);
}

// The render thread keeps calling with the same handle after the disposal, so the handle value
// must still be answered with an error. That error is also what ends its loop and lets the join
// return.
TEST(RenderThread, DisposeWaitsForARenderInProgressAndLaterCallsAreRefused)
{
    AudioComponent component = findTestComponent();
    ASSERT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    std::atomic<int> rendered{0};
    std::atomic<OSStatus> last{noErr};
    std::thread render([&] {
        RenderBuffers buffers(2, 256);
        const AudioTimeStamp ts = sampleTime(0);
        for (;;) {
            const OSStatus status = AudioUnitRender(unit, nullptr, &ts, 0, 256, &buffers.list());
            if (status != noErr) {
                last = status;
                return;
            }
            rendered.fetch_add(1);
        }
    });
    // Waiting for 50 slices makes sure the loop is well under way, so the disposal competes with
    // running renders instead of coming before the first.
    while (rendered.load() < 50)
        std::this_thread::yield();
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
    render.join();
    EXPECT_EQ(last.load(), kAudioComponentErr_InstanceInvalidated);
}

}

namespace {

using namespace testunit;

// Subnormal inputs are read as zero while the unit renders (gain × (i + 1) with a
// subnormal gain gives exact zeros), and the caller's own mode comes back unchanged.
TEST_F(OpenUnit, RendersWithSubnormalsFlushedAndRestoresTheCallersMode)
{
    constexpr UInt32 frames = 16;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const Float32 subnormal = 1e-40f;
    ASSERT_EQ(std::fpclassify(subnormal), FP_SUBNORMAL);
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, subnormal, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, kOffset, kAudioUnitScope_Global, 0, 0.0f, 0), noErr);
    // The mode must be off here for the checks after the render too: with subnormals read as zero,
    // a leftover 1e-40 would compare equal to 0 and go unnoticed.
    ASSERT_FALSE(quorvel::DenormalGuard::active());

    RenderBuffers buffers(2, frames);
    AudioTimeStamp ts = sampleTime(0);
    ASSERT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, frames, &buffers.list()), noErr);
    for (UInt32 i = 0; i < frames; ++i)
        EXPECT_EQ(buffers.channel(0)[i], 0.0f) << i;

    EXPECT_FALSE(quorvel::DenormalGuard::active());
    // The volatile keeps the multiplication at run time, under the thread's current mode. The
    // product, about 2e-40, is still subnormal; a mode left flushing would turn it into zero.
    volatile Float32 g = subnormal;
    EXPECT_EQ(std::fpclassify(g * 2.0f), FP_SUBNORMAL);

    // A caller that flushes already keeps flushing.
    {
        // Here the mode is on before the render, so a render that simply switched it off at the
        // end, instead of restoring what it found, would fail the check inside this scope.
        const quorvel::DenormalGuard callers;
        ASSERT_EQ(AudioUnitRender(unit, nullptr, &ts, 0, frames, &buffers.list()), noErr);
        EXPECT_TRUE(quorvel::DenormalGuard::active());
    }
    EXPECT_FALSE(quorvel::DenormalGuard::active());
}

} // namespace
