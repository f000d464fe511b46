// Initialise, uninitialise and reset from the control thread while another thread
// plays notes and renders, as a host does when its buffer size changes mid-stream.
// Every render answers success or "uninitialised" (and then silence), every sample is
// finite, and nothing crashes or races (this runs under ThreadSanitizer too).
#include "QuorvelHarness.h"

#include <atomic>
#include <thread>

namespace qtest {
namespace {

class LifecycleStressTest : public QuorvelFixture {
protected:
    void SetUp() override { open(Layout{8000.0, 2, 512}); }
};

TEST_F(LifecycleStressTest, LifecycleCallsAgainstARenderingThread)
{
    handOver(stereoSine(4000, 300.0, 410.0, 8000.0));
    setParameter(kParam_GrainSize, 0.2f);
    setParameter(kParam_Magic, 0.4f);

    std::atomic<bool> stop{false};
    std::atomic<long> rendered{0}, refused{0}, unexpected{0}, notFinite{0}, notSilent{0};
    std::thread renderer([&] {
        Buffers buffers(2, 128);
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (UInt32 slice = 0; !stop.load(std::memory_order_relaxed); ++slice) {
            if (slice % 4 == 0)
                MusicDeviceMIDIEvent(unit, 0x90, 48 + slice % 24, 100, 0);
            if (slice % 4 == 2)
                MusicDeviceMIDIEvent(unit, 0x80, 48 + (slice + 22) % 24, 0, 0);
            const OSStatus s = AudioUnitRender(unit, nullptr, &stamp, 0, 128, &buffers.list());
            stamp.mSampleTime += 128;
            for (UInt32 c = 0; c < 2; ++c)
                for (UInt32 i = 0; i < 128; ++i) {
                    const float v = buffers.channel(c)[i];
                    if (!std::isfinite(v))
                        notFinite.fetch_add(1);
                    if (s == kAudioUnitErr_Uninitialized && v != 0.0f)
                        notSilent.fetch_add(1);
                }
            if (s == noErr)
                rendered.fetch_add(1);
            else if (s == kAudioUnitErr_Uninitialized)
                refused.fetch_add(1);
            else
                unexpected.fetch_add(1);
        }
    });

    // Initialisation builds sixteen engines with their FFT plans, so the thousands of
    // lifecycle calls are mostly resets between fewer re-initialisations.
    constexpr int kCycles = 30;
    constexpr int kResetsPerCycle = 60;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (int r = 0; r < kResetsPerCycle; ++r) {
            EXPECT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
            setParameter(kParam_GrainSize, float((cycle + r) % 10) / 10.0f);
            std::this_thread::yield();
        }
        EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
        std::this_thread::yield();
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        // Let a few slices through now and then.
        const long seen = rendered.load();
        for (int wait = 0; cycle % 5 == 0 && rendered.load() < seen + 3 && wait < 100000; ++wait)
            std::this_thread::yield();
    }
    stop = true;
    renderer.join();

    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(notFinite.load(), 0);
    EXPECT_EQ(notSilent.load(), 0);
    EXPECT_GT(rendered.load(), 0);
}

TEST_F(LifecycleStressTest, RenderingWhileUninitialisedAnswersTheErrorWithSilence)
{
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    Buffers buffers(2, 64);
    for (float* p : {const_cast<float*>(buffers.channel(0)), const_cast<float*>(buffers.channel(1))})
        std::fill_n(p, 64, 0.75f);
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &stamp, 0, 64, &buffers.list()), kAudioUnitErr_Uninitialized);
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 i = 0; i < 64; ++i)
            ASSERT_EQ(buffers.channel(c)[i], 0.0f);
}

} // namespace
} // namespace qtest
