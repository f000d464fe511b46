#include "plugin/SampleStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

std::vector<float> interleaved(std::initializer_list<float> v) { return std::vector<float>(v); }

TEST(SampleStore, SplitsTheChannelsAndHoldsOnePairInThePlayedDirection)
{
    SampleStore store;
    const auto data = interleaved({1.f, 10.f, 2.f, 20.f});
    ASSERT_TRUE(store.setAudioData(data.data(), 16));
    const auto* ch = store.channels();
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->frameCount, 2u);
    EXPECT_FALSE(ch->reversed);
    EXPECT_EQ(ch->left, (std::vector<float>{1.f, 2.f}));
    EXPECT_EQ(ch->right, (std::vector<float>{10.f, 20.f}));

    const auto* v = store.takeWhileIdle();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->hasData);
    EXPECT_EQ(v->sampleCount, 4u);
    EXPECT_EQ(v->frames(), 2u);
    EXPECT_EQ(v->left(), ch->left.data());
    EXPECT_EQ(v->right(), ch->right.data());

    // Playing backwards turns the pair; the forward one is let go once replaced.
    const std::weak_ptr<const SampleStore::Channels> forward = v->channels;
    store.setLoopBounds({0, 2}, true);
    v = store.takeWhileIdle();
    store.setLoopBounds({0, 2}, true);
    store.takeWhileIdle();
    EXPECT_TRUE(forward.expired());
    ch = store.channels();
    EXPECT_TRUE(ch->reversed);
    EXPECT_EQ(ch->left, (std::vector<float>{2.f, 1.f}));
    EXPECT_EQ(ch->right, (std::vector<float>{20.f, 10.f}));
    EXPECT_EQ(store.takeWhileIdle()->left(), ch->left.data());
}

TEST(SampleStore, APairNoSliceHasSeenIsTurnedWhereItLies)
{
    SampleStore store;
    const auto data = interleaved({1.f, 10.f, 2.f, 20.f, 3.f, 30.f});
    store.setAudioData(data.data(), 24);
    const auto* arrays = store.channels()->left.data();
    store.setLoopBounds({0, 3}, true);   // no slice took the forward pair
    EXPECT_EQ(store.channels()->left.data(), arrays) << "no second copy";
    const auto* v = store.takeWhileIdle();
    EXPECT_TRUE(v->reversed);
    EXPECT_EQ(std::vector<float>(v->left(), v->left() + 3), (std::vector<float>{3.f, 2.f, 1.f}));
    EXPECT_EQ(std::vector<float>(v->right(), v->right() + 3), (std::vector<float>{30.f, 20.f, 10.f}));

    // Once a slice holds the pair, turning it back builds a new one beside it.
    store.setLoopBounds({0, 3}, false);
    EXPECT_NE(store.channels()->left.data(), arrays);
    EXPECT_EQ(v->left()[0], 3.f) << "the pair the slice holds is left as it was";
    EXPECT_EQ(store.takeWhileIdle()->left()[0], 1.f);
}

TEST(SampleStore, DropsATrailingPartialFrameAndRejectsLessThanOneFrame)
{
    SampleStore store;
    const auto data = interleaved({1.f, 10.f, 2.f, 20.f, 3.f});
    ASSERT_TRUE(store.setAudioData(data.data(), 20));
    EXPECT_EQ(store.frameCount(), 2u);
    EXPECT_EQ(store.totalByteSize(), 20u);

    EXPECT_FALSE(store.setAudioData(data.data(), 7));
    EXPECT_FALSE(store.setAudioData(nullptr, 16));
    EXPECT_EQ(store.frameCount(), 2u) << "a rejected payload changes nothing";
    EXPECT_EQ(store.totalByteSize(), 20u);
}

TEST(SampleStore, LoopBoundsChooseTheDirectionByReverseFile)
{
    SampleStore store;
    const auto data = interleaved({1.f, 10.f, 2.f, 20.f});
    store.setAudioData(data.data(), 16);

    store.setLoopBounds({0, 2}, true);
    const auto* v = store.takeWhileIdle();
    EXPECT_TRUE(v->reversed);
    EXPECT_EQ(v->left()[0], 2.f);
    EXPECT_EQ(v->right()[0], 20.f);

    store.setLoopBounds({0, 2}, false);
    v = store.takeWhileIdle();
    EXPECT_FALSE(v->reversed);
    EXPECT_EQ(v->left()[0], 1.f);
    EXPECT_EQ(v->right()[0], 10.f);

    // New audio data always arrives forward; the bounds stay as they were.
    store.setLoopBounds({1, 2}, true);
    store.setAudioData(data.data(), 16);
    v = store.takeWhileIdle();
    EXPECT_FALSE(v->reversed);
    EXPECT_EQ(v->loopStart, 1u);
    EXPECT_EQ(v->loopStop, 2u);
}

TEST(SampleStore, ReverseAudioDataNeedsTheStoredPayloadSize)
{
    SampleStore store;
    EXPECT_TRUE(store.setReverseAudioData(16)) << "before any data it only does nothing";
    EXPECT_EQ(store.takeWhileIdle(), nullptr);

    const auto data = interleaved({1.f, 10.f, 2.f, 20.f});
    store.setAudioData(data.data(), 16);
    EXPECT_FALSE(store.setReverseAudioData(8));
    EXPECT_FALSE(store.takeWhileIdle()->reversed);
    EXPECT_TRUE(store.setReverseAudioData(16));
    EXPECT_TRUE(store.takeWhileIdle()->reversed);
}

TEST(SampleStore, LoopBoundsBeforeAudioDataMarkNoVoiceAsHoldingData)
{
    SampleStore store;
    store.setLoopBounds({0, 44100}, false);
    EXPECT_EQ(store.loopBounds().stop, 44100u);
    const auto* v = store.takeWhileIdle();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->hasData);
    EXPECT_EQ(v->left(), nullptr);
    EXPECT_EQ(v->playStop(), 0u);
}

TEST(SampleStore, PlayRegionIsClampedToTheData)
{
    struct Case {
        std::uint32_t start, stop, playStart, playStop;
    };
    const Case cases[] = {
        {0, 3, 0, 3}, {1, 2, 1, 2}, {0, 100, 0, 3}, {5, 100, 3, 3}, {2, 1, 1, 1}, {0, 0, 0, 0},
    };
    SampleStore store;
    const auto data = interleaved({1.f, 1.f, 2.f, 2.f, 3.f, 3.f});
    store.setAudioData(data.data(), 24);
    for (const Case& c : cases) {
        store.setLoopBounds({c.start, c.stop}, false);
        EXPECT_EQ(store.loopBounds().start, c.start) << "stored as given";
        EXPECT_EQ(store.loopBounds().stop, c.stop);
        const auto* v = store.takeWhileIdle();
        EXPECT_EQ(v->playStart(), c.playStart) << c.start << ":" << c.stop;
        EXPECT_EQ(v->playStop(), c.playStop) << c.start << ":" << c.stop;
    }
}

// One thread replaces data, reverses it and moves the loop 1000 times while another
// renders from whatever it holds; run under ThreadSanitizer this shows the hand-over
// neither races nor frees arrays a slice still reads.
// A slice that takes new data may still finish reading the arrays it replaces (grains
// under way read what they need of them), so those live until it lets them go, at the
// latest at the next slice.
TEST(SampleStore, ArraysASliceReplacesLiveThroughThatSlice)
{
    SampleStore store;
    const auto first = interleaved({1.f, 10.f, 2.f, 20.f});
    const auto second = interleaved({3.f, 30.f, 4.f, 40.f});
    store.setAudioData(first.data(), 16);
    const std::weak_ptr<const SampleStore::Channels> old = store.takeForRender()->channels;
    store.setAudioData(second.data(), 16);
    EXPECT_EQ(store.takeForRender()->left()[0], 3.f);
    store.setLoopBounds({0, 1}, false);   // the control thread collects while the slice runs
    ASSERT_FALSE(old.expired());
    EXPECT_EQ(old.lock()->left[1], 2.f);
    store.takeForRender();                // the next slice: the old arrays are let go
    store.setLoopBounds({0, 2}, false);
    EXPECT_TRUE(old.expired());

    // A slice that is done with them lets them go at once.
    const std::weak_ptr<const SampleStore::Channels> replaced = store.takeForRender()->channels;
    store.setAudioData(first.data(), 16);
    store.takeForRender();
    store.releaseReplaced();
    store.setLoopBounds({0, 1}, false);
    EXPECT_TRUE(replaced.expired());
}

TEST(SampleStore, ConcurrentSetsAndRendersNeverSeeATornOrFreedSet)
{
    SampleStore store;
    std::atomic<bool> done{false};
    std::atomic<long> slices{0};
    std::atomic<bool> torn{false};

    std::thread renderer([&] {
        while (!done.load(std::memory_order_acquire)) {
            const auto* v = store.takeForRender();
            if (v && v->hasData) {
                // Every payload holds frames whose left and right differ by a fixed
                // offset and whose value encodes the payload's frame count.
                const float* l = v->left();
                const float* r = v->right();
                const std::uint32_t n = v->frames();
                double sum = 0;
                for (std::uint32_t i = 0; i < n; ++i) {
                    if (r[i] != l[i] + 0.5f || l[i] != float(n))
                        torn.store(true);
                    sum += l[i];
                }
                if (!std::isfinite(sum))
                    torn.store(true);
            }
            slices.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (int k = 0; k < 1000; ++k) {
        const std::uint32_t frames = 64 + (k % 7) * 32;
        std::vector<float> data(2 * frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            data[2 * i] = float(frames);
            data[2 * i + 1] = float(frames) + 0.5f;
        }
        store.setAudioData(data.data(), std::uint32_t(data.size() * sizeof(float)));
        store.setReverseAudioData(std::uint32_t(data.size() * sizeof(float)));
        store.setLoopBounds({std::uint32_t(k % 10), frames}, k % 2 == 0);
    }
    while (slices.load() < 100)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    renderer.join();
    EXPECT_FALSE(torn.load());
}

} // namespace
} // namespace quorvel
