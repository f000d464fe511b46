#include "dsp/VectorOps.h"

#include "dsp/SimdClones.h"
#include "dsp/TaylorSeries.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvel {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTanEighthPi = 0.41421356237309503;
constexpr double kTwoOverPi = 0.6366197723675814;
using taylor::kHalfPiHi;   // exact in q × kHalfPiHi for |q| < 2^20 (Cody–Waite reduction)
using taylor::kHalfPiLo;
// Adding and subtracting 1.5 × 2^52 rounds a double below 2^51 to the nearest integer
// and leaves that integer in the low mantissa bits of the sum.
constexpr double kRoundMagic = 6755399441055744.0;
// Phases up to this size take the vectorised path (q stays below 2^20 there).
constexpr float kFastPhaseLimit = 524288.0f;
// Components whose squares (and the sum of two) stay normal single-precision numbers.
constexpr float kSquareSafeMax = 0x1p60f;
constexpr float kSquareSafeMin = 0x1p-60f;

// atan(t) for |t| ≤ tan(π/8) by its Taylor series to t^31; the first omitted term is
// below 1e-12 relative, far under single-precision rounding.
inline double atanSmall(double t)
{
    const double z = t * t;
    double p = 1.0 / 31.0;
    p = p * -z + 1.0 / 29.0;
    p = p * -z + 1.0 / 27.0;
    p = p * -z + 1.0 / 25.0;
    p = p * -z + 1.0 / 23.0;
    p = p * -z + 1.0 / 21.0;
    p = p * -z + 1.0 / 19.0;
    p = p * -z + 1.0 / 17.0;
    p = p * -z + 1.0 / 15.0;
    p = p * -z + 1.0 / 13.0;
    p = p * -z + 1.0 / 11.0;
    p = p * -z + 1.0 / 9.0;
    p = p * -z + 1.0 / 7.0;
    p = p * -z + 1.0 / 5.0;
    p = p * -z + 1.0 / 3.0;
    return t - t * z * p;
}

inline float atan2Fast(float yf, float xf)
{
    const double y = yf;
    const double x = xf;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const double hi = ax > ay ? ax : ay;
    const double lo = ax > ay ? ay : ax;
    // Above tan(π/8) use atan(a) = π/4 + atan((a − 1) / (a + 1)), one division either way.
    const bool upper = lo > kTanEighthPi * hi;
    const double num = upper ? lo - hi : lo;
    double den = upper ? lo + hi : hi;
    den = den > 0.0 ? den : 1.0;   // both zero: num is 0 and the angle is 0
    double r = (upper ? kQuarterPi : 0.0) + atanSmall(num / den);
    r = ay > ax ? kHalfPi - r : r;
    r = std::copysign(1.0, x) < 0.0 ? kPi - r : r;
    return static_cast<float>(std::copysign(r, y));
}

// sin and cos of r for |r| ≤ π/4 (plus rounding): the series to r^15 and r^16 are
// within single-precision rounding there.
inline double sinSmall(double r) { return taylor::sinSeries<15>(r); }
inline double cosSmall(double r) { return taylor::cosSeries<16>(r); }

// sin and cos of x for |x| ≤ kFastPhaseLimit; callers route other values to the C
// library. Branch-free so that loops over it vectorise.
inline void sinCosFast(float xf, double& s, double& c)
{
    const double x = xf;
    const double shifted = x * kTwoOverPi + kRoundMagic;
    const double q = shifted - kRoundMagic;
    const std::uint32_t quadrant = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)) & 3u;
    const double r = (x - q * kHalfPiHi) - q * kHalfPiLo;
    const double sr = sinSmall(r);
    const double cr = cosSmall(r);
    const bool swap = (quadrant & 1u) != 0;
    const double s0 = swap ? cr : sr;
    const double c0 = swap ? sr : cr;
    s = (quadrant & 2u) ? -s0 : s0;
    c = ((quadrant + 1u) & 2u) ? -c0 : c0;
}

} // namespace

void absoluteValues(const float* in, float* out, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = std::fabs(in[i]);
}

void multiply(const float* a, const float* b, float* out, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

QUORVEL_SIMD_CLONES
void complexMagnitudes(const float* __restrict re, const float* __restrict im, float* __restrict out, std::uint32_t n)
{
    // Single precision is within two units of rounding (2^-23 relative) as long as no
    // square leaves the normal range; the rare components outside it are redone in
    // double, which holds every float square exactly.
    int outside = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float r = re[i];
        const float m = im[i];
        const float ar = std::fabs(r);
        const float am = std::fabs(m);
        const float big = ar > am ? ar : am;
        const int inRange = (big <= kSquareSafeMax) & ((big >= kSquareSafeMin) | (big == 0.0f));
        outside += 1 - inRange;
        out[i] = std::sqrt(r * r + m * m);
    }
    if (outside == 0)
        return;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double r = re[i];
        const double m = im[i];
        out[i] = static_cast<float>(std::sqrt(r * r + m * m));
    }
}

QUORVEL_SIMD_CLONES
void complexPhases(const float* __restrict re, const float* __restrict im, float* __restrict out, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = atan2Fast(im[i], re[i]);
}

QUORVEL_SIMD_CLONES
void polarToRectangular(const float* __restrict mag, const float* __restrict phase, float* __restrict re,
                        float* __restrict im, std::uint32_t n)
{
    int slow = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const bool fast = std::fabs(phase[i]) <= kFastPhaseLimit;
        slow += fast ? 0 : 1;
        double s, c;
        sinCosFast(fast ? phase[i] : 0.0f, s, c);
        re[i] = mag[i] * static_cast<float>(c);
        im[i] = mag[i] * static_cast<float>(s);
    }
    if (slow == 0)
        return;
    // Huge or non-finite phases: the C library's reduction, exact for any size.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!(std::fabs(phase[i]) <= kFastPhaseLimit)) {
            re[i] = mag[i] * std::cos(phase[i]);
            im[i] = mag[i] * std::sin(phase[i]);
        }
    }
}

void sinCos(float x, float& s, float& c)
{
    if (!(std::fabs(x) <= kFastPhaseLimit)) {
        s = std::sin(x);
        c = std::cos(x);
        return;
    }
    double sd, cd;
    sinCosFast(x, sd, cd);
    s = static_cast<float>(sd);
    c = static_cast<float>(cd);
}

} // namespace quorvel
