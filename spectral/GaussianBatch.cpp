#include "spectral/GaussianBatch.h"

#include "dsp/SimdClones.h"
#include "dsp/TaylorSeries.h"

#include <bit>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kWordScale = 1.0 / 4294967296.0;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kLn2Hi = 6.93147180369123816490e-01;   // ln 2 split: kLn2Hi × e is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kTwoPi = 6.283185307179586;
using taylor::kHalfPiHi;
using taylor::kHalfPiLo;
constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kExponentOfOne = std::uint64_t{1023} << 52;

// Exact unsigned-to-double conversion through the signed 32-bit one, which has a
// vector instruction.
inline double wordToDouble(std::uint32_t w)
{
    return static_cast<double>(static_cast<std::int32_t>(w ^ 0x80000000u)) + 2147483648.0;
}

// ln u for 0 < u < 1: u = m·2^e with m in [√½, √2), ln m = 2·atanh(s) with
// s = (m − 1) / (m + 1), |s| ≤ 0.1716, summed to s^19 (first omitted term below
// 3e-16 relative).
inline double logUnit(double u)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    double m = std::bit_cast<double>((bits & kMantissaMask) | kExponentOfOne);
    // The biased exponent, as a double, without an integer-to-double conversion.
    double e = std::bit_cast<double>((bits >> 52) | (std::uint64_t{0x433} << 52))
               - (4503599627370496.0 + 1023.0);
    const bool high = m > 2.0 * kSqrtHalf;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const double lnm = 2.0 * s + 2.0 * s * z * p;
    return e * kLn2Hi + (lnm + e * kLn2Lo);
}

// cos t for 0 ≤ t < 2π, as sin x with x = π/2 − t below π and x = t − 3π/2 above,
// |x| ≤ π/2. The two-part π/2 (3 × its high part is exact) keeps x accurate near the
// zeros of the cosine; the series of sin x runs to x^21 (first omitted term below 2e-18).
inline double cosOfTurnAngle(double t)
{
    const double x = t < 3.141592653589793 ? (kHalfPiHi - t) + kHalfPiLo
                                           : (t - 3.0 * kHalfPiHi) - 3.0 * kHalfPiLo;
    return taylor::sinSeries<21>(x);
}

} // namespace

QUORVEL_SIMD_CLONES
void gaussianFromWords(const std::uint32_t* words, float* out, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t w1 = words[2 * i];
        // A zero word is replaced by 1 only to keep the logarithm finite; its sample
        // is then forced to 0 below.
        const double u1 = wordToDouble(w1 != 0 ? w1 : 1u) * kWordScale;
        const double u2 = wordToDouble(words[2 * i + 1]) * kWordScale;
        const double g = std::sqrt(-2.0 * logUnit(u1)) * cosOfTurnAngle(u2 * kTwoPi);
        out[i] = w1 != 0 ? static_cast<float>(g) : 0.0f;
    }
}

} // namespace quorvel
