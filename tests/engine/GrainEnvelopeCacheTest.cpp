/*
 * Checks that cached grain envelopes equal freshly built ones and stay intact while held.
 * acquire() finds or builds an envelope and pins its slot until release(); prepare() builds ahead
 * without keeping a pin. Separate counters tell builds made by either route apart, which shows
 * whether preparing saved work. The tests go from single slots through full caches and shared
 * engines to two threads at once.
 */
#include "engine/GrainEnvelope.h"
#include "engine/GrainEnvelopeCache.h"
#include "spectral/SpectralWorkspace.h"
#include "random/RandomStream.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The expected values, built without a cache. The second buffer is working space and is dropped;
// both hold at least one float, so a length of 0 still passes usable pointers.
std::vector<float> built(std::uint32_t n, float type)
{
    std::vector<float> envelope(std::max<std::uint32_t>(n, 1)), curve(std::max<std::uint32_t>(n, 1));
    buildGrainEnvelope(envelope.data(), curve.data(), n, type);
    return envelope;
}

// Copies the first n floats of a slot. The caller must still hold the slot, as an unpinned one may
// be rebuilt.
std::vector<float> held(const GrainEnvelopeCache& cache, int slot, std::uint32_t n)
{
    return {cache.data(slot), cache.data(slot) + n};
}

TEST(GrainEnvelopeCache, HoldsTheBytesOfABuildAndSharesEqualTypes)
{
    GrainEnvelopeCache cache(13230, 4);
    struct Case { std::uint32_t length; float type; float sameAs; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Types outside 0 to 1 count as the nearer end, 7 as 1 and -3 as 0, and NaN counts as 0.5.
    // Since NaN never equals itself, a key holding the raw value would never be found again.
    for (const Case c : {Case{13230, 0.0f, -0.0f}, Case{568, 0.55f, 0.55f}, Case{1000, nan, 0.5f},
                         Case{4410, 7.0f, 1.0f}, Case{4410, -3.0f, 0.0f}, Case{1, 0.2f, 0.2f}}) {
        SCOPED_TRACE(::testing::Message() << c.length << " type " << c.type);
        const int slot = cache.acquire(c.length, c.type);
        ASSERT_NE(slot, GrainEnvelopeCache::kNoSlot);
        EXPECT_EQ(held(cache, slot, c.length), built(c.length, c.type));
        const int same = cache.acquire(c.length, c.sameAs);
        EXPECT_EQ(same, slot) << "one envelope for types the envelope treats alike";
        // Both acquires pinned the slot, so it takes two releases to free it.
        cache.release(same);
        cache.release(slot);
    }
    // A length beyond the capacity is the capacity.
    const int longest = cache.acquire(20000, 0.3f);
    EXPECT_EQ(held(cache, longest, 13230), built(13230, 0.3f));
    cache.release(longest);
}

TEST(GrainEnvelopeCache, PreparedEnvelopesAreFoundAndPinnedOnesNeverReplaced)
{
    GrainEnvelopeCache cache(2000, 3);
    ASSERT_TRUE(cache.prepare(1500, 0.25f));
    const int pinned = cache.acquire(1500, 0.25f);
    // The acquire found what prepare() had built, so only the control counter moved.
    EXPECT_EQ(cache.renderBuilds(), 0u);
    EXPECT_EQ(cache.controlBuilds(), 1u);

    // Many more envelopes than slots: the pinned one stays as it was.
    for (std::uint32_t n = 100; n < 140; ++n)
        ASSERT_TRUE(cache.prepare(n, 0.9f));
    EXPECT_EQ(held(cache, pinned, 1500), built(1500, 0.25f));

    // With every slot pinned there is nothing to build into, and nothing is broken.
    const int second = cache.acquire(10, 0.1f);
    const int third = cache.acquire(20, 0.1f);
    ASSERT_NE(second, GrainEnvelopeCache::kNoSlot);
    ASSERT_NE(third, GrainEnvelopeCache::kNoSlot);
    EXPECT_FALSE(cache.prepare(30, 0.1f));
    EXPECT_EQ(cache.acquire(30, 0.1f), GrainEnvelopeCache::kNoSlot);
    cache.release(third);
    // One release is enough to make room; the two envelopes still pinned are compared again below.
    EXPECT_TRUE(cache.prepare(30, 0.1f));
    EXPECT_EQ(held(cache, pinned, 1500), built(1500, 0.25f));
    EXPECT_EQ(held(cache, second, 10), built(10, 0.1f));
    cache.release(second);
    cache.release(pinned);
}

TEST(GrainEnvelopeCache, EnginesSharingACacheBuildEachEnvelopeOnce)
{
    // Stream, cache and workspace are declared before the engines that use them, so they are
    // destroyed after them.
    RandomStream stream;
    GrainEnvelopeCache cache(QuorvelCore::grainCapacityFor(44100.0f), 6);
    SpectralWorkspace spectral;
    QuorvelCore::allocateSpectralWorkspace(spectral, 44100.0f);
    QuorvelCore a(44100.0f, stream, cache, spectral), b(44100.0f, stream, cache, spectral), alone(44100.0f);
    float out[1];
    for (QuorvelCore* e : {&a, &b, &alone}) {
        e->setGrainSize(0.6f);
        e->setEType(0.3f);
        // Rendering zero frames is enough for an engine to take up its new settings and fetch the
        // envelope.
        e->render(out, 0);
    }
    // The first engine builds and the second finds the result. The third has its own cache and
    // isn't counted here.
    EXPECT_EQ(cache.renderBuilds(), 1u);
    // Compares addresses, so both engines must read the same storage; the contents are checked
    // against the separate engine below.
    EXPECT_EQ(a.envelope(), b.envelope());
    const std::uint32_t n = a.grainLength();
    EXPECT_EQ(n, QuorvelCore::grainLengthFor(0.6f, 44100.0f));
    EXPECT_EQ(std::vector<float>(a.envelope(), a.envelope() + n),
              std::vector<float>(alone.envelope(), alone.envelope() + n));
}

// The control thread prepares while the render thread acquires, checks and releases:
// every envelope the render thread holds has the bytes of its key the whole time.
TEST(GrainEnvelopeCache, ControlBuildsNeverDisturbWhatTheRenderThreadHolds)
{
    // More keys than the four slots, so envelopes keep being replaced during the run. The longest
    // is 300 + 60 * 5 = 600, within the capacity of 700.
    constexpr std::uint32_t kKeys = 6;
    GrainEnvelopeCache cache(700, 4);
    std::vector<std::vector<float>> expected;
    // Finished before the thread starts, which then only reads it. The type expression is repeated
    // exactly in both loops so that the keys match to the bit.
    for (std::uint32_t k = 0; k < kKeys; ++k)
        expected.push_back(built(300 + 60 * k, 0.15f * float(k)));

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread render([&] {
        for (int round = 0; round < 4000; ++round) {
            const std::uint32_t k = std::uint32_t(round * 7) % kKeys;
            const std::uint32_t n = 300 + 60 * k;
            const int slot = cache.acquire(n, 0.15f * float(k));
            // Mismatches are counted so that the loop runs on and sets done; the total is read
            // after the join.
            if (slot == GrainEnvelopeCache::kNoSlot || held(cache, slot, n) != expected[k])
                wrong.fetch_add(1);
            cache.release(slot);
        }
        done = true;
    });
    // Runs for as long as the render thread does, walking through the same six keys at its own
    // pace.
    for (std::uint32_t i = 0; !done; ++i)
        cache.prepare(300 + 60 * (i % kKeys), 0.15f * float(i % kKeys));
    render.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace quorvel
