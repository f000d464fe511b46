/*
 * Float loops that move a spectrum's magnitudes by a number of bins, compress them, put them back
 * on the old phases, and window and blend a block of samples. The first three meet in the
 * `shifted` array: shiftMagnitudes fills it, clipMagnitudes reshapes it in place and
 * rescaleKeepingPhases reads it. Arrays marked __restrict must not overlap.
 */
#include "spectral/ShifterKernels.h"

#include "dsp/SimdClones.h"

#include <cmath>

namespace quorvel {

QUORVEL_SIMD_CLONES
void shiftMagnitudes(const float* __restrict halfMagnitudes, float* __restrict shifted, std::int32_t* __restrict sources,
                     std::uint32_t half, float shiftBins)
{
    shifted[0] = 0.0f;
    if (half < 2)
        return;
    // Indices first (a vector pass), then the gather. Above 2^24 bins the float limit
    // can round up to half, so the index is checked as well.
    const float limit = static_cast<float>(half - 1);
    const std::int32_t last = static_cast<std::int32_t>(half) - 2;
    for (std::uint32_t i = 1; i < half; ++i) {
        const float d = static_cast<float>(i) - shiftBins;
        // A NaN fails both comparisons, and only an in-range d is cast to an integer. With half =
        // 8 and shiftBins = 2.5, bin 4 gives d = 1.5 and source 1, while bin 3 gives 0.5 and stays
        // 0.
        const bool inRange = d >= 1.0f && d < limit;
        const std::int32_t source = inRange ? static_cast<std::int32_t>(d) : -1;
        sources[i] = source <= last ? source : -1;
    }
    for (std::uint32_t i = 1; i < half; ++i) {
        const std::int32_t source = sources[i];
        shifted[i] = source >= 0 ? 2.0f * halfMagnitudes[source + 1] : 0.0f;
    }
}

float clipMagnitudes(float* v, std::uint32_t half, float spectralClip)
{
    // Both sums run in index order in single precision, as the level they compare is
    // defined; they cannot be reassociated.
    float m = v[0];
    float sumBefore = 0.0f;
    for (std::uint32_t i = 0; i < half; ++i) {
        m = v[i] > m ? v[i] : m;
        sumBefore += v[i];
    }
    // A spectralClip of 1 gives c = 10.01, so a peak of 1 sets hi to about 0.1 and lo to about
    // 0.0125; the peak itself becomes 1 / hi = 10.01.
    const float c = static_cast<float>((static_cast<double>(spectralClip) + 0.001) * 10.0);
    const float hi = m / c;
    const float lo = m / (c * 8.0f);
    float sumAfter = 0.0f;
    for (std::uint32_t i = 0; i < half; ++i) {
        float x = v[i];
        x = x > hi ? x / hi : x;
        x = lo > x ? x * lo : x;
        v[i] = x;
        sumAfter += x;
    }
    if (sumAfter < 0.01 || sumBefore < 0.01)
        return 1.0f;
    return sumBefore / sumAfter;
}

QUORVEL_SIMD_CLONES
void rescaleKeepingPhases(float* __restrict re, float* __restrict im, const float* __restrict halfMagnitudes,
                          const float* __restrict shifted, std::uint32_t half)
{
    for (std::uint32_t i = 1; i < half; ++i) {
        const float m = halfMagnitudes[i];
        // Written as a negation so that a NaN magnitude also takes the zero branch.
        const bool zero = !(m > 0.0f);
        const float safe = zero ? 1.0f : m;
        const float c = zero ? std::copysign(1.0f, re[i]) : re[i] / safe;
        const float s = zero ? 0.0f : im[i] / safe;
        re[i] = shifted[i] * c;
        im[i] = shifted[i] * s;
    }
}

QUORVEL_SIMD_CLONES
void windowAndMix(const float* __restrict y, const float* __restrict window, float* __restrict grain,
                  std::uint32_t count, float scale, float dryWet)
{
    const float dry = 1.0f - dryWet;
    for (std::uint32_t n = 0; n < count; ++n) {
        const float wet = (y[n] * scale) * window[n];
        grain[n] = grain[n] * dry + wet * dryWet;
    }
}

} // namespace quorvel
