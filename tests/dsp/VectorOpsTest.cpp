/*
 * Checks the array operations on complex spectra against the standard maths functions. Phases and
 * polar conversion may differ from them by one unit in the last place, and magnitudes are held to
 * a bound derived from long double. Broad sweeps of generated values cover the general case, while
 * short tables pin signed zeros, axes, non-finite phases and overflow. Where the sign of a zero
 * matters, the bits are compared, because −0.0 == 0.0 holds for floats.
 */
#include "UlpDistance.h"

#include "dsp/VectorOps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace quorvel {
namespace {

using test::ulpDistance;

// Components of a test spectrum: every scale from subnormal to huge, both signs, zeros.
std::vector<float> componentSweep(unsigned seed, std::size_t n)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
    std::uniform_int_distribution<int> expo(-140, 120);
    std::vector<float> v;
    // These values lead every sweep whatever the seed, so two sweeps used as real and imaginary
    // parts begin with eight equal pairs, (0, 0) and (1, 1) among them. The result has at least
    // eight elements even for a smaller n.
    for (float s : {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -3e38f, 0.41421356f, 2.4142136f})
        v.push_back(s);
    while (v.size() < n) {
        const int e = expo(gen);
        // Exponents divisible by three are cut to a tenth: 120 becomes 12 and −138 becomes −13.
        // That gives many components of moderate size; with the full spread alone, one part of a
        // pair would usually dwarf the other.
        v.push_back(std::ldexp(mant(gen), e % 3 == 0 ? e / 10 : e));
    }
    return v;
}

TEST(VectorOps, PhasesAgreeWithAtan2fWithinOneUlp)
{
    const std::vector<float> re = componentSweep(1, 200000);
    std::vector<float> im = componentSweep(2, 200000);
    std::vector<float> out(re.size());
    complexPhases(re.data(), im.data(), out.data(), static_cast<std::uint32_t>(re.size()));
    for (std::size_t i = 0; i < re.size(); ++i)
        ASSERT_LE(ulpDistance(out[i], std::atan2(im[i], re[i])), 1)
            << "atan2(" << im[i] << ", " << re[i] << ") = " << std::atan2(im[i], re[i]) << ", got " << out[i];
}

TEST(VectorOps, PhasesOfZerosAndAxesAreExact)
{
    struct Case { float re, im, phase; };
    const float pi = static_cast<float>(M_PI);
    const float halfPi = static_cast<float>(M_PI / 2);
    // On the negative real axis the sign of a zero imaginary part picks the side: (−5, 0) gives π
    // and (−5, −0) gives −π.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},   {0.0f, -0.0f, -0.0f}, {-0.0f, 0.0f, pi}, {-0.0f, -0.0f, -pi},
        {5.0f, 0.0f, 0.0f},   {-5.0f, 0.0f, pi},    {-5.0f, -0.0f, -pi}, {0.0f, 3.0f, halfPi},
        {0.0f, -3.0f, -halfPi}, {2.0f, 2.0f, static_cast<float>(M_PI / 4)},
    };
    for (const Case& c : cases) {
        float out;
        complexPhases(&c.re, &c.im, &out, 1);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(c.phase))
            << "atan2(" << c.im << ", " << c.re << ") gave " << out;
    }
}

TEST(VectorOps, PolarToRectangularAgreesWithSincosf)
{
    // Dense over the phases a spread grain produces, then sparse up to the sizes where
    // the reduction changes method, and beyond.
    std::vector<float> phase;
    // Covers −40 to 40 in steps of 1e-4. Scaling an integer index avoids the drift of adding the
    // step repeatedly.
    for (int i = -400000; i <= 400000; ++i)
        phase.push_back(static_cast<float>(i) * 1e-4f);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> wide(-600000.0f, 600000.0f);
    for (int i = 0; i < 100000; ++i)
        phase.push_back(wide(gen));
    // Floats near 524288 are 1/16 apart, so 524288.1f is stored as 524288.125, just above the
    // value before it.
    for (float p : {524288.0f, -524288.0f, 524288.1f, 1e10f, -3e38f, 1e-40f, -0.0f})
        phase.push_back(p);
    const std::uint32_t n = static_cast<std::uint32_t>(phase.size());
    // With magnitude 1 the outputs are the bare cosine and sine, so the limit of one unit applies
    // to them directly.
    std::vector<float> mag(n, 1.0f), re(n), im(n);
    polarToRectangular(mag.data(), phase.data(), re.data(), im.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
        ASSERT_LE(ulpDistance(re[i], std::cos(phase[i])), 1) << "cos(" << phase[i] << ")";
        ASSERT_LE(ulpDistance(im[i], std::sin(phase[i])), 1) << "sin(" << phase[i] << ")";
    }
    float s, c;
    // The scalar form returns the sine first and the cosine second, the reverse of the real and
    // imaginary order above.
    sinCos(1.0f, s, c);
    EXPECT_LE(ulpDistance(s, std::sin(1.0f)), 1);
    EXPECT_LE(ulpDistance(c, std::cos(1.0f)), 1);
}

TEST(VectorOps, PolarToRectangularScalesByMagnitudeAndPropagatesNonFinitePhases)
{
    const float mag[] = {2.5f, 0.0f, 3.0f, 1.0f};
    // Infinity has no sine or cosine, so like NaN it must give NaN in both parts.
    const float phase[] = {0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    float re[4], im[4];
    polarToRectangular(mag, phase, re, im, 4);
    EXPECT_EQ(re[0], 2.5f);
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(re[1], 0.0f);
    EXPECT_TRUE(std::isnan(re[2]) && std::isnan(im[2]));
    EXPECT_TRUE(std::isnan(re[3]) && std::isnan(im[3]));
}

TEST(VectorOps, MagnitudesAreWithinTwoRoundingsAndDoNotOverflow)
{
    const std::vector<float> re = componentSweep(4, 100000);
    const std::vector<float> im = componentSweep(5, 100000);
    std::vector<float> out(re.size());
    complexMagnitudes(re.data(), im.data(), out.data(), static_cast<std::uint32_t>(re.size()));
    for (std::size_t i = 0; i < re.size(); ++i) {
        // Long double has the exponent range to square 3e38, so the reference does not overflow
        // where a single-precision square would.
        const long double exact = std::hypot(static_cast<long double>(re[i]), static_cast<long double>(im[i]));
        if (exact > std::numeric_limits<float>::max())
            continue;   // |z| itself beyond the single range
        // Two squares, a sum and a square root in single precision: at most 2^-23
        // relative (the smallest subnormals only to their absolute resolution).
        ASSERT_LE(std::fabs(out[i] - exact), exact * 0x1p-23L + 0x1p-149L) << "|" << re[i] << " + i" << im[i] << "|";
    }
    // The true magnitude is about 4.2e38, above the largest float of about 3.4e38, so infinity is
    // the correct result here.
    const float big[] = {3e38f};
    float m;
    complexMagnitudes(big, big, &m, 1);
    EXPECT_TRUE(std::isinf(m));
    // The squares, 9e60 and 16e60, are beyond single range although the result 5e30 fits. Squaring
    // the parts directly in single precision would give infinity.
    const float r[] = {3e30f}, i[] = {4e30f};
    complexMagnitudes(r, i, &m, 1);
    EXPECT_FLOAT_EQ(m, 5e30f);
}

TEST(VectorOps, AbsoluteValuesClearNegativeZero)
{
    const float in[] = {-0.0f, -1.5f, 2.0f};
    float out[3];
    absoluteValues(in, out, 3);
    // A plain float comparison would accept −0.0 here; the bit pattern shows that the sign was
    // cleared.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[0]), 0u);
    EXPECT_EQ(out[1], 1.5f);
    EXPECT_EQ(out[2], 2.0f);
}

} // namespace
} // namespace quorvel
