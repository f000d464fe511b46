#include "dsp/Hann.h"

#include <cmath>
#include <numbers>

namespace quorvel {

std::uint32_t hannWindowSize(std::uint32_t length, HannExtent extent)
{
    if (extent == HannExtent::Full)
        return length;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(length) + 1) / 2);
}

void hannWindow(float* out, std::uint32_t length, HannExtent extent)
{
    const std::uint32_t count = hannWindowSize(length, extent);
    const double twoPi = 2.0 * std::numbers::pi;
    const double len = static_cast<double>(length);
    // (2π·n) / L rather than n·(2π / L): the argument is rounded once more either way,
    // and this order is the one the window's formula states.
    for (std::uint32_t n = 0; n < count; ++n)
        out[n] = static_cast<float>(0.5 * (1.0 - std::cos(twoPi * static_cast<double>(n) / len)));
}

} // namespace quorvel
