#pragma once

#include <cstdint>

namespace quorvel {

enum class HannExtent {
    Full,       // all `length` values of the window
    FirstHalf,  // the rising half: (length + 1) / 2 values
};

// Periodic Hann window with an unscaled peak: w[n] = 0.5 × (1 − cos(2πn / length)),
// each value computed in double precision and rounded once to single. w[0] is 0, the
// peak (at n = length / 2 for even lengths) is 1, and the window does not return to 0
// at its last value. Writes nothing for a length of 0.                      // RT
void hannWindow(float* out, std::uint32_t length, HannExtent extent);

// The number of values hannWindow writes for `length` and `extent`.        // RT
std::uint32_t hannWindowSize(std::uint32_t length, HannExtent extent);

} // namespace quorvel
