#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace quorvel::test {

// Distance between two finite floats in representable values: 0 for equal values
// (and for +0 and -0), 1 for neighbours, across the sign boundary too.
inline std::int64_t ulpDistance(float a, float b)
{
    auto key = [](float f) {
        const std::int32_t i = std::bit_cast<std::int32_t>(f);
        return i < 0 ? std::int64_t{std::numeric_limits<std::int32_t>::min()} - i : std::int64_t{i};
    };
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

} // namespace quorvel::test
