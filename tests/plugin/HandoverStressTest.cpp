// Sample data replaced while notes render: one thread sets audio data, reverse data
// and loop bounds 1000 times while another plays notes slice after slice. Under
// ThreadSanitizer this shows the hand-over neither races nor frees arrays a slice
// still reads; in every build the sound stays finite and every slice renders.
#include "QuorvelHarness.h"

#include <atomic>
#include <thread>

namespace qtest {
namespace {

using HandoverStressTest = QuorvelFixture;

TEST_F(HandoverStressTest, SetsWhileRenderingNeverTearOrFreeWhatASliceReads)
{
    setParameter(kParam_GrainSize, 0.0f);  // short grains: every slice reads the data
    handOver(stereoSine(2048));
    std::atomic<bool> done{false};
    std::atomic<long> slices{0};
    std::atomic<bool> failed{false};

    std::thread renderer([&] {
        UInt32 key = 48;
        while (!done.load(std::memory_order_acquire)) {
            if (slices.load(std::memory_order_relaxed) % 8 == 0) {
                MusicDeviceMIDIEvent(unit, 0x80, key, 0, 0);
                key = 48 + (key - 47) % 24;
                MusicDeviceMIDIEvent(unit, 0x90, key, 100, 0);
            }
            if (render(256) != noErr || !allFinite(out->copy(0)) || !allFinite(out->copy(1)))
                failed.store(true);
            slices.fetch_add(1, std::memory_order_relaxed);
        }
    });

    while (slices.load() < 1)
        std::this_thread::yield();
    const long before = slices.load();
    for (int k = 0; k < 1000; ++k) {
        const UInt32 frames = 512 + UInt32(k % 5) * 256;
        const auto data = stereoSine(frames, 200.0 + k, 300.0);
        const UInt32 bytes = UInt32(data.size() * sizeof(float));
        setAudio(data);
        setProperty(kQuorvelProperty_ReverseAudioData, data.data(), bytes);
        setBounds(UInt32(k % 100), frames - UInt32(k % 50));
    }
    const long during = slices.load() - before;
    while (slices.load() < before + during + 20)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    renderer.join();
    EXPECT_FALSE(failed.load());
    RecordProperty("slices_during_sets", int(during));

    // The last set is what every voice plays.
    ASSERT_EQ(render(64), noErr);
    const auto* channels = instrument().sampleStore().channels();
    for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
        EXPECT_EQ(instrument().voice(i).playingLeft(), channels->left.data());
        EXPECT_EQ(instrument().voice(i).loopStart(), 99u);
    }
}

} // namespace
} // namespace qtest
