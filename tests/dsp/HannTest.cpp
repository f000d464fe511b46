/*
 * Checks the Hann window and its size function against a reference evaluated in long double. A
 * parameterised test runs through a table of lengths and extents, checking the reported size
 * first, then the bounds of the write, then every sample for exact equality. A separate test pins
 * the last value of a rising half.
 */
#include "dsp/Hann.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The window in extended precision, rounded once to single: what a double evaluation
// rounded once must give, short of a double-rounding tie.
float referenceHann(std::uint32_t n, std::uint32_t length)
{
    const long double pi = std::numbers::pi_v<long double>;
    // The product starts in long double, so n / length is never an integer division. Length 0 has
    // no samples and does not reach this line.
    return static_cast<float>(0.5L * (1.0L - std::cos(2.0L * pi * n / length)));
}

struct HannCase {
    std::uint32_t length;
    HannExtent extent;
    // The element count expected for this length and extent; an odd length rounds its half up, so
    // 7 gives 4.
    std::uint32_t size;
};

class HannWindowTest : public ::testing::TestWithParam<HannCase> {};

TEST_P(HannWindowTest, PeriodicUnnormalisedRoundedOnce)
{
    const HannCase c = GetParam();
    ASSERT_EQ(hannWindowSize(c.length, c.extent), c.size);
    // The extra last element holds a value outside the window's range of 0 to 1, so a write one
    // past the end shows.
    std::vector<float> w(c.size + 1, -7.0f);
    hannWindow(w.data(), c.length, c.extent);
    EXPECT_EQ(w[c.size], -7.0f) << "wrote past the window";
    for (std::uint32_t n = 0; n < c.size; ++n)
        ASSERT_EQ(w[n], referenceHann(n, c.length)) << "n = " << n;
    if (c.size > 0) {
        EXPECT_EQ(w[0], 0.0f);
    }
    // Only an even length has a sample exactly at the peak: for length 8, n = 4 gives 0.5 · (1 −
    // cos π) = 1, while the last sample, n = 7, is about 0.146.
    if (c.extent == HannExtent::Full && c.length % 2 == 0 && c.length > 0) {
        EXPECT_EQ(w[c.length / 2], 1.0f);
        EXPECT_GT(w[c.length - 1], 0.0f) << "a periodic window does not return to 0";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HannWindowTest,
                         ::testing::Values(HannCase{0, HannExtent::Full, 0}, HannCase{1, HannExtent::Full, 1},
                                           HannCase{8, HannExtent::Full, 8}, HannCase{567, HannExtent::Full, 567},
                                           HannCase{13230, HannExtent::Full, 13230},
                                           HannCase{4000, HannExtent::FirstHalf, 2000},
                                           HannCase{7, HannExtent::FirstHalf, 4}),
                         [](const ::testing::TestParamInfo<HannCase>& info) {
                             // gtest requires unique parameter names; these read Full8 or
                             // FirstHalf7.
                             return (info.param.extent == HannExtent::Full ? "Full" : "FirstHalf")
                                    + std::to_string(info.param.length);
                         });

TEST(HannWindow, FirstHalfOf4000RisesToJustBelowOne)
{
    std::vector<float> h(2000);
    hannWindow(h.data(), 4000, HannExtent::FirstHalf);
    // The peak would be sample 2000, one past this half. Sample 1999 is about 1 − (π/4000)², or 1
    // − 6.2e-7.
    EXPECT_NEAR(h[1999], 0.9999994f, 1e-7f);
    EXPECT_LT(h[1999], 1.0f);
}

} // namespace
} // namespace quorvel
