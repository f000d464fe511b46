#pragma once

#include <cstdint>

namespace quorvel {

// Builds the grain envelope of `length` values into `envelope`: a periodic Hann
// window bent by the exponential transfer curve (1 − e^k) / (1 − e^(length − 1)),
// whose base e = 1.002 − 0.0039999485 × type runs from 1.002 (type 0, narrow and
// peaked) to 0.998 (type 1, broad and flat-topped); type 0.5 gives e = 1, the plain
// Hann window. `shapeCurve` is scratch space of `length` floats. Every value lies in
// [0, 1]: types outside [0, 1] are taken at the nearer end, NaN as 0.5.       // RT
void buildGrainEnvelope(float* envelope, float* shapeCurve, std::uint32_t length, float type);

} // namespace quorvel
