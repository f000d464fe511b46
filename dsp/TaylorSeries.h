#pragma once

// The sine and cosine kernels our vector routines and the spectral effect evaluate on
// small arguments: their Taylor series, summed by Horner's rule in x² from the highest
// term down, with the coefficients ±1/n! rounded once from exact factorials (every
// factorial up to 22! is a double exactly). Each caller picks how many terms its range
// and precision need; the evaluation order is fixed, so a given length always gives
// the same bits, scalar or vectorised.

#include <array>
#include <cstddef>

namespace quorvel::taylor {

// π/2 in two parts: the high one has 33 significant bits, so q × kHalfPiHi is exact for
// |q| < 2^20 (Cody–Waite reduction) and 3 × kHalfPiHi is exact too.
constexpr double kHalfPiHi = 1.57079632673412561417e+00;
constexpr double kHalfPiLo = 6.07710050650619224932e-11;

constexpr double factorial(int n)
{
    double f = 1.0;
    for (int k = 2; k <= n; ++k)
        f *= k;
    return f;
}

// The coefficients (−1)^⌊n/2⌋ / n! of x^n in the series of sin (n odd) and cos (n even),
// for n = last, last − 2, …, first: highest first, as Horner's rule takes them.
template <int first, int last>
constexpr std::array<double, (last - first) / 2 + 1> seriesCoefficients()
{
    std::array<double, (last - first) / 2 + 1> c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
        const int n = last - 2 * static_cast<int>(i);
        c[i] = (n / 2) % 2 == 1 ? -1.0 / factorial(n) : 1.0 / factorial(n);
    }
    return c;
}

// Horner's rule in z over the coefficients, highest first.
template <std::size_t count>
[[gnu::always_inline]] inline double horner(const std::array<double, count>& c, double z)
{
    double p = c[0];
#pragma GCC unroll 16
    for (std::size_t i = 1; i < count; ++i)
        p = p * z + c[i];
    return p;
}

// sin x ≈ x − x³/3! + x⁵/5! − … ± x^highest/highest!, summed as x + x·z·p with z = x²,
// so that it is exact at x = 0 and odd in x.
template <int highest>
[[gnu::always_inline]] inline double sinSeries(double x)
{
    static_assert(highest % 2 == 1 && highest >= 5);
    constexpr auto c = seriesCoefficients<3, highest>();
    const double z = x * x;
    return x + x * z * horner(c, z);
}

// cos x ≈ 1 − x²/2 + x⁴/4! − … ± x^highest/highest!, summed as 1 − z/2 + z²·p.
template <int highest>
[[gnu::always_inline]] inline double cosSeries(double x)
{
    static_assert(highest % 2 == 0 && highest >= 6);
    constexpr auto c = seriesCoefficients<4, highest>();
    const double z = x * x;
    return 1.0 - 0.5 * z + z * z * horner(c, z);
}

} // namespace quorvel::taylor
