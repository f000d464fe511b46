#pragma once

#include <cstdint>

namespace quorvel {

// Standard-normal samples from pairs of 32-bit words of the shared random stream, by
// the same Box–Muller formula as gaussianRndGen::generateRndSample:
//   g = float(sqrt(−2·ln(w1·2^−32)) · cos((w2·2^−32) · 6.283185307179586))
// with w1 = words[2i], w2 = words[2i + 1]. The logarithm and cosine are double-precision
// polynomials that vectorise; after the narrowing to single precision the samples agree
// with the C library's within one unit in the last place.
//
// A first word of 0 would make the sample infinite (ln 0); such a sample is 0 instead,
// so that one draw in 2^32 cannot turn a whole grain non-finite.            // RT
void gaussianFromWords(const std::uint32_t* words, float* out, std::uint32_t n);

} // namespace quorvel
