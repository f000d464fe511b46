#pragma once

#include <cstdint>

namespace quorvel {

// Element-wise vector routines on split complex data (separate real and imaginary
// arrays). Every result is within single-precision rounding of the plain formula: the
// transcendental ones are evaluated in double precision by branch-free polynomials so
// that the loops vectorise, and agree with the C library's single-precision functions
// to within one unit in the last place. All of them allocate nothing.

// out[i] = |in[i]|. In place is allowed.                                   // RT
void absoluteValues(const float* in, float* out, std::uint32_t n);

// out[i] = a[i] × b[i]. In place is allowed.                               // RT
void multiply(const float* a, const float* b, float* out, std::uint32_t n);

// out[i] = |re[i] + i·im[i]|, within 2^-23 relative of the exact value, and without
// overflow or underflow for any finite input. No overlap between in- and output.  // RT
void complexMagnitudes(const float* re, const float* im, float* out, std::uint32_t n);

// out[i] = atan2(im[i], re[i]) in [−π, π], with the C library's signed-zero
// conventions (atan2(±0, −0) = ±π, atan2(±0, +0) = ±0). No overlap.          // RT
void complexPhases(const float* re, const float* im, float* out, std::uint32_t n);

// re[i] = mag[i] × cos(phase[i]), im[i] = mag[i] × sin(phase[i]). Phases of any size
// are reduced correctly; a non-finite phase gives NaN as the C library would. No
// overlap.                                                                  // RT
void polarToRectangular(const float* mag, const float* phase, float* re, float* im, std::uint32_t n);

// s = sin(x), c = cos(x) for one value, by the same method as polarToRectangular.  // RT
void sinCos(float x, float& s, float& c);

} // namespace quorvel
