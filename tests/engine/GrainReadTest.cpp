#include "engine/GrainRead.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace quorvel {
namespace {

// Frame k as the read defines it, one frame at a time.
float frameByFrame(const StraightRead& r, std::uint32_t k)
{
    const float x = static_cast<float>(k) * r.rate + r.x0;
    const auto i = static_cast<std::int32_t>(x);
    const float frac = x - static_cast<float>(i);
    return (frac * r.data[i + 1 - r.shift] + (1.0f - frac) * r.data[i - r.shift]) * r.envelope[k];
}

struct Case {
    const char* what;
    float x0;
    float rate;
    std::int32_t shift;
};

// Each case reads frames [begin, end) in calls of every length from 1 to 41 frames, at
// every start offset within eight frames, from data that ends right after the last
// index read (so a read past it shows under the address sanitizer), and must give the
// frame-by-frame bits, leaving the frames outside the calls untouched.
TEST(GrainRead, StraightRunsMatchTheFrameByFrameReadToTheBit)
{
    const Case cases[] = {
        {"standing still", 1000.0f, 0.0f, 0},
        {"half speed", 1000.25f, 0.5f, 0},
        {"a hair below 1 from a whole frame", 1000.0f, 0.9999999f, 0},
        {"a hair below 1, far into the data (coarse float grid)", 300000.0f, 0.9999999f, 0},
        {"rate 1 from a fraction", 1000.75f, 1.0f, 0},
        {"a hair above 1", 1000.0f, 1.0000001f, 0},
        {"rate 1.37", 1000.5f, 1.37f, 0},
        {"rate 1.9 (sixteen samples per eight frames)", 1000.0f, 1.9f, 0},
        {"rate 2.5 (gathered)", 1000.0f, 2.5f, 0},
        {"rate 7.3 (gathered)", 1000.1f, 7.3f, 0},
        {"wrapped back by the shift", 5000.0f, 0.9999999f, 3900},
        {"wrapped back at rate 1.37", 5000.5f, 1.37f, 3900},
        {"past 2^22, where frames and samples drift apart", 4194000.5f, 1.0f, 4190000},
        {"past 2^23, where positions are whole", 8389000.0f, 0.9999999f, 8385000},
    };
    constexpr std::uint32_t kFrames = 200;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> envelope(kFrames);
    for (float& e : envelope)
        e = level(rng);
    for (const Case& c : cases) {
        const float xLast = static_cast<float>(kFrames - 1) * c.rate + c.x0;
        const auto dataFrames = static_cast<std::uint32_t>(static_cast<std::int32_t>(xLast) + 2 - c.shift);
        std::vector<float> data(dataFrames);
        for (float& s : data)
            s = level(rng);
        std::vector<float> grain(kFrames);
        const StraightRead read{data.data(), dataFrames, c.shift, c.x0, c.rate, envelope.data(), grain.data()};
        for (std::uint32_t length = 1; length <= 41; ++length) {
            for (std::uint32_t begin = 1; begin <= 8; ++begin) {
                std::fill(grain.begin(), grain.end(), -7.0f);
                const std::uint32_t end = kFrames - 1;
                for (std::uint32_t k = begin; k < end; k += length)
                    readStraight(read, k, std::min(end, k + length));
                for (std::uint32_t k = 0; k < kFrames; ++k) {
                    const float expected = k >= begin && k < end ? frameByFrame(read, k) : -7.0f;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(grain[k]), std::bit_cast<std::uint32_t>(expected))
                        << c.what << ", calls of " << length << " from " << begin << ", frame " << k;
                }
            }
        }
    }
}

// Sample j faded as the definition fades it, one sample at a time.
float fadedByDefinition(const std::vector<float>& data, const ReadFade& f, std::uint32_t j)
{
    if (j - f.start < f.head)
        return data.at(j) * f.window[j - f.start];
    if (f.stop - 1 - j < f.tail)
        return data.at(j) * f.window[f.stop - 1 - j];
    return data.at(j);
}

struct FadedCase {
    const char* what;
    float x0;
    float rate;
    std::int32_t shift;
    std::uint32_t start, stop, head, tail;
};

// The faded read against the definition, frame by frame, through heads, tails, a
// region faded whole and reads moved back by the shift, with pairs of samples that
// straddle the edge of a fade; calls of every length from 1 to 41 at every start
// offset within eight frames, and the frames outside the calls left alone.
TEST(GrainRead, FadedRunsMatchTheFrameByFrameReadToTheBit)
{
    const FadedCase cases[] = {
        {"into the head fade from before the region", 980.5f, 0.9999999f, 0, 1000, 9000, 100, 100},
        {"through the head fade at rate 1.37", 1010.25f, 1.37f, 0, 1000, 9000, 2000, 2000},
        {"out of the tail fade to the region's end", 8830.0f, 0.9999999f, 0, 1000, 9031, 100, 100},
        {"a short region faded whole, half speed", 1000.5f, 0.5f, 0, 1000, 1200, 200, 0},
        {"wrapped back by the shift into the head fade", 5000.0f, 1.0000001f, 4000, 1000, 9000, 150, 150},
        {"gathered at rate 2.5 across both fades", 1000.0f, 2.5f, 0, 1000, 1500, 200, 200},
        {"no fade at all", 1000.75f, 1.0f, 0, 0, 90000, 0, 0},
    };
    constexpr std::uint32_t kFrames = 200;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> envelope(kFrames);
    for (float& e : envelope)
        e = level(rng);
    std::vector<float> window(2000);
    for (float& w : window)
        w = level(rng);
    for (const FadedCase& c : cases) {
        const float xLast = static_cast<float>(kFrames - 1) * c.rate + c.x0;
        const auto dataFrames = static_cast<std::uint32_t>(static_cast<std::int32_t>(xLast) + 2 - c.shift);
        ASSERT_LE(dataFrames, c.stop) << c.what;
        std::vector<float> data(dataFrames);
        for (float& s : data)
            s = level(rng);
        const ReadFade fade{window.data(), c.start, c.stop, c.head, c.tail};
        std::vector<float> grain(kFrames);
        const StraightRead read{data.data(), dataFrames, c.shift, c.x0, c.rate, envelope.data(), grain.data()};
        std::vector<float> expected(kFrames);
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            const float x = static_cast<float>(k) * c.rate + c.x0;
            const auto i = static_cast<std::int32_t>(x);
            const float frac = x - static_cast<float>(i);
            const auto j = static_cast<std::uint32_t>(i - c.shift);
            expected[k] = (frac * fadedByDefinition(data, fade, j + 1) + (1.0f - frac) * fadedByDefinition(data, fade, j)) *
                          envelope[k];
        }
        for (std::uint32_t length = 1; length <= 41; ++length) {
            for (std::uint32_t begin = 1; begin <= 8; ++begin) {
                std::fill(grain.begin(), grain.end(), -7.0f);
                const std::uint32_t end = kFrames - 1;
                for (std::uint32_t k = begin; k < end; k += length)
                    readFadedStraight(read, fade, k, std::min(end, k + length));
                for (std::uint32_t k = 0; k < kFrames; ++k) {
                    const float want = k >= begin && k < end ? expected[k] : -7.0f;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(grain[k]), std::bit_cast<std::uint32_t>(want))
                        << c.what << ", calls of " << length << " from " << begin << ", frame " << k;
                }
            }
        }
    }
}

} // namespace
} // namespace quorvel
