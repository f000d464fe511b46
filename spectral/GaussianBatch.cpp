#include "spectral/GaussianBatch.h"

#include <bit>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kWordScale = 1.0 / 4294967296.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kLn2Hi = 6.93147180369123816490e-01;   // ln 2 split: kLn2Hi × e is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPiHi = 1.57079632673412561417e+00;
constexpr double kHalfPiLo = 6.07710050650619224932e-11;
constexpr double kRoundMagic = 6755399441055744.0;
constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kExponentOfOne = std::uint64_t{1023} << 52;

// ln u for 0 < u < 1: u = m·2^e with m in [√½, √2), ln m = 2·atanh(s) with
// s = (m − 1) / (m + 1), |s| ≤ 0.1716, summed to s^23 (first omitted term < 1e-17).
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
    double p = 1.0 / 23.0;
    p = p * z + 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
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

// cos t for 0 ≤ t < 2π: reduction by quadrant, Taylor series to r^16 and r^15.
inline double cosTurn(double t)
{
    const double shifted = t * kTwoOverPi + kRoundMagic;
    const double q = shifted - kRoundMagic;
    const std::uint32_t quadrant = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)) & 3u;
    const double r = (t - q * kHalfPiHi) - q * kHalfPiLo;
    const double z = r * r;
    double pc = 1.0 / 20922789888000.0;
    pc = pc * z - 1.0 / 87178291200.0;
    pc = pc * z + 1.0 / 479001600.0;
    pc = pc * z - 1.0 / 3628800.0;
    pc = pc * z + 1.0 / 40320.0;
    pc = pc * z - 1.0 / 720.0;
    pc = pc * z + 1.0 / 24.0;
    const double cr = 1.0 - 0.5 * z + z * z * pc;
    double ps = -1.0 / 1307674368000.0;
    ps = ps * z + 1.0 / 6227020800.0;
    ps = ps * z - 1.0 / 39916800.0;
    ps = ps * z + 1.0 / 362880.0;
    ps = ps * z - 1.0 / 5040.0;
    ps = ps * z + 1.0 / 120.0;
    ps = ps * z - 1.0 / 6.0;
    const double sr = r + r * z * ps;
    // cos(r + qπ/2) by quadrant: cos, −sin, −cos, sin.
    const double v = (quadrant & 1u) ? sr : cr;
    return ((quadrant + 1u) & 2u) ? -v : v;
}

// Exact unsigned-to-double conversion through the signed 32-bit one, which has a
// vector instruction.
inline double wordToDouble(std::uint32_t w)
{
    return static_cast<double>(static_cast<std::int32_t>(w ^ 0x80000000u)) + 2147483648.0;
}

} // namespace

void gaussianFromWords(const std::uint32_t* words, float* out, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t w1 = words[2 * i];
        const double u1 = wordToDouble(w1) * kWordScale;
        const double u2 = wordToDouble(words[2 * i + 1]) * kWordScale;
        // A zero word is replaced by 1 only to keep the logarithm finite; its sample
        // is then forced to 0 below.
        const double safeU1 = w1 != 0 ? u1 : kWordScale;
        const double g = std::sqrt(-2.0 * logUnit(safeU1)) * cosTurn(u2 * kTwoPi);
        out[i] = w1 != 0 ? static_cast<float>(g) : 0.0f;
    }
}

} // namespace quorvel
