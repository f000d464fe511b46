/*
 * Adds a grain, scaled by gain, onto what the ring already holds; neither loop wraps, and the
 * buffers must not overlap.
 */
#include "engine/GrainMix.h"

#include "dsp/SimdClones.h"

#include <cstddef>

namespace quorvel {

QUORVEL_SIMD_CLONES
void mixGrain(float* __restrict ring, const float* __restrict grain, std::size_t n, float gain)
{
    for (std::size_t k = 0; k < n; ++k)
        ring[k] += grain[k] * gain;
}

QUORVEL_SIMD_CLONES
void mixGrainReversed(float* __restrict ring, const float* __restrict last, std::size_t n, float gain)
{
    // k turns signed before it is negated; n = 3 reads last[0], last[-1], last[-2].
    for (std::size_t k = 0; k < n; ++k)
        ring[k] += last[-static_cast<std::ptrdiff_t>(k)] * gain;
}

} // namespace quorvel
