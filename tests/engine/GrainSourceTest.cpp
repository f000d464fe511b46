#include "engine/GrainSource.h"
#include "engine/LoopEdgeFade.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace quorvel {
namespace {

// Frame k as GrainSource defines it, one frame at a time: indices past the region's
// last frame wrap onto the loop, each sample faded on its own.
float frameByDefinition(const GrainSource& s, const std::vector<float>& data, std::uint32_t k)
{
    const float x = static_cast<float>(k) * s.rate + s.x0;
    auto i0 = static_cast<std::uint32_t>(x);
    const float frac = x - static_cast<float>(i0);
    std::uint32_t i1 = i0 + 1;
    const auto wrap = [&](std::uint32_t i) { return ((i % s.loopStop) % s.loopLength) + s.loopStart; };
    if (i0 > s.loopStop - 1)
        i0 = wrap(i0);
    if (i1 > s.loopStop - 1)
        i1 = wrap(i1);
    return (frac * s.fade.read(data.data(), i1) + (1.0f - frac) * s.fade.read(data.data(), i0)) * s.envelope[k];
}

struct SourceCase {
    const char* what;
    std::uint32_t loopStart, loopStop;
    float x0;
    float rate;
};

// Grains that run through the loop-edge fades, across the loop's end and on into its
// start, read in calls of several lengths (as the output reaches them): every frame
// has the bits of the frame-by-frame definition, however the read splits it into
// straight, faded and single frames.
TEST(GrainSource, ReadsThroughFadesAndWrapsAsFrameByFrame)
{
    const SourceCase cases[] = {
        {"through the tail fade and wrapped into the head fade", 1000, 30000, 27000.5f, 0.9999999f},
        {"the same at rate 1.37", 1000, 30000, 26500.25f, 1.37f},
        {"from before the head fade into it", 3000, 30000, 1200.0f, 1.0000001f},
        {"a short region faded whole, half speed", 1000, 4000, 1500.5f, 0.5f},
        {"a short region, wrapping several times at rate 2.5", 1000, 2500, 1200.0f, 2.5f},
    };
    constexpr std::uint32_t kFrames = 9040;
    constexpr std::uint32_t kData = 30000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> data(kData);
    for (float& s : data)
        s = level(rng);
    std::vector<float> envelope(kFrames);
    for (float& e : envelope)
        e = level(rng);
    for (const SourceCase& c : cases) {
        LoopEdgeFade fade;
        fade.setRegion(c.loopStart, c.loopStop);
        GrainSource s;
        s.data = data.data();
        s.dataFrames = kData;
        s.loopStart = c.loopStart;
        s.loopStop = c.loopStop;
        s.loopLength = c.loopStop - c.loopStart;
        s.fade = fade.view();
        s.x0 = c.x0;
        s.rate = c.rate;
        s.envelope = envelope.data();
        ASSERT_FALSE(s.readsPlainData(kFrames)) << c.what;
        for (std::uint32_t length : {1u, 7u, 128u, 1000u, kFrames}) {
            std::vector<float> grain(kFrames, -7.0f);
            for (std::uint32_t k = 0; k < kFrames; k += length)
                s.read(grain.data(), k, std::min(kFrames, k + length), false);
            for (std::uint32_t k = 0; k < kFrames; ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(grain[k]),
                          std::bit_cast<std::uint32_t>(frameByDefinition(s, data, k)))
                    << c.what << ", calls of " << length << ", frame " << k;
        }
    }
}

} // namespace
} // namespace quorvel
