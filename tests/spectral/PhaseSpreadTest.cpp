/*
 * Checks the batch Gaussian generator, and the phase spreading that takes its random words in the
 * same layout, against the C library's formula. Words go in as pairs, the first setting the radius
 * and the second the angle, so sample i reads words 2i and 2i + 1. The expected values come from
 * libmGaussian, which is finite only for a nonzero first word; zero first words are therefore
 * checked against 0 instead.
 */
#include "TestStream.h"
#include "UlpDistance.h"

#include "spectral/GaussianBatch.h"
#include "spectral/PhaseSpread.h"

#include "random/MTRand.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace quorvel {
namespace {

using test::ulpDistance;

// gaussianRndGen's formula with the C library, narrowed to single.
float libmGaussian(std::uint32_t w1, std::uint32_t w2)
{
    // Scaling by 2^-32 puts both words in [0, 1): a w1 of 0x80000000 becomes 0.5 and gives a
    // radius of about 1.177.
    const double u1 = w1 * (1.0 / 4294967296.0);
    const double u2 = w2 * (1.0 / 4294967296.0);
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(u2 * 6.283185307179586));
}

TEST(GaussianBatch, AgreesWithTheLibraryFormulaWithinOneUlp)
{
    std::vector<std::uint32_t> words;
    // Edges of both draws: the smallest and largest uniforms and the cosine's quadrants.
    for (std::uint32_t w1 : {1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xB504F334u, 0xFFFFFFFFu})
        for (std::uint32_t w2 : {0u, 1u, 0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFFFFu})
            words.insert(words.end(), {w1, w2});
    std::mt19937 gen(12);
    // An even size means the next word opens a pair, so its low bit is set to keep it from being
    // zero. The 72 edge words already in place leave the parity right.
    while (words.size() < 2'000'000)
        words.push_back(static_cast<std::uint32_t>(gen()) | (words.size() % 2 == 0 ? 1u : 0u));
    const std::uint32_t n = static_cast<std::uint32_t>(words.size() / 2);
    std::vector<float> out(n);
    gaussianFromWords(words.data(), out.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float expected = libmGaussian(words[2 * i], words[2 * i + 1]);
        ASSERT_LE(ulpDistance(out[i], expected), 1)
            << "words " << words[2 * i] << ", " << words[2 * i + 1] << ": " << out[i] << " vs " << expected;
    }
}

TEST(GaussianBatch, FirstSampleOfAFreshStream)
{
    const std::uint32_t words[] = {3499211612u, 581869302u};
    float g;
    gaussianFromWords(words, &g, 1);
    EXPECT_EQ(g, static_cast<float>(0.4219082733188824));
}

TEST(GaussianBatch, AZeroFirstWordGivesZeroInsteadOfInfinity)
{
    const std::uint32_t words[] = {0u, 12345u, 0u, 0u, 7u, 0u};
    float g[3];
    gaussianFromWords(words, g, 3);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[1], 0.0f);
    EXPECT_EQ(g[2], libmGaussian(7u, 0u));
}

TEST(PhaseSpread, MovesEachPhaseByItsDrawAroundTheBinPhase)
{
    const float step = static_cast<float>(44100.0 * 2.0 * std::numbers::pi / 512.0);
    const float spread = static_cast<float>(std::numbers::pi);
    const std::uint32_t bins = 255;
    MTRand_int32 stream(test::testStream());
    stream.seed(31);
    std::vector<std::uint32_t> words(2 * bins);
    for (auto& w : words)
        w = static_cast<std::uint32_t>(stream());
    words[2 * 9] = 0;   // bin 10 draws ln 0

    std::vector<float> phases(bins), scratch(bins);
    for (std::uint32_t j = 0; j < bins; ++j)
        phases[j] = static_cast<float>(std::sin(0.37 * j)) * 3.0f;
    const std::vector<float> before = phases;
    spreadPhases(words.data(), phases.data(), bins, step, spread, scratch.data());

    for (std::uint32_t j = 0; j < bins; ++j) {
        const float kb = step * static_cast<float>(j + 1);
        const float g = words[2 * j] == 0 ? 0.0f : libmGaussian(words[2 * j], words[2 * j + 1]);
        float w = before[j] - kb;
        // A draw of 0.5 leaves the phase in place apart from rounding; a draw of 0 moves it down
        // by half the spread.
        w = static_cast<float>(double(w) + (double(g) - 0.5) * double(spread));
        // In high bins kb dwarfs w and the sum drops low bits: at bin 255 kb is about 138003,
        // where floats lie 1/64 apart, so the tolerance below is about 0.031.
        const float expected = kb + w;
        ASSERT_TRUE(std::isfinite(phases[j])) << "bin " << j + 1;
        // A one-ulp difference in g moves w by at most one of its own ulps.
        ASSERT_LE(std::fabs(phases[j] - expected), 2.0f * std::fabs(std::nextafter(kb, 1e30f) - kb) + 1e-6f)
            << "bin " << j + 1;
    }
    // Bin 10 sits at index 9. Its draw is exactly 0, so the result can be compared without a
    // tolerance.
    const float kb10 = step * 10.0f;
    EXPECT_EQ(phases[9], kb10 + static_cast<float>(double(before[9] - kb10) - 0.5 * double(spread)));
}

} // namespace
} // namespace quorvel
