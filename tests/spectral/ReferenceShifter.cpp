/*
 * Computes the expected output of the shifter for one grain, slowly and directly. The grain is
 * transformed to magnitudes and phases; the phases may be randomised in place while the magnitudes
 * move to other bins, so a shifted magnitude takes the phase of the bin it lands in. Clipping then
 * reshapes the magnitudes, and the inverse transform, window and dry/wet mix produce the result.
 * Values are narrowed to single at chosen steps, so moving a cast changes the rounding.
 */
#include "TestStream.h"
#include "ReferenceShifter.h"

#include "random/gaussianRndGen.h"

#include <cmath>
#include <numbers>

namespace quorvel::testing {

std::uint32_t transformSizeFor(std::uint32_t count)
{
    std::uint32_t n = 1;
    // The size must exceed count, not just reach it: 441 gives 512, but 512 gives 1024.
    while (n <= count)
        n *= 2;
    return n;
}

std::vector<float> referenceProcess(const ShifterSettings& s, const std::vector<float>& window,
                                    const std::vector<float>& grain)
{
    const std::uint32_t count = static_cast<std::uint32_t>(grain.size());
    const std::uint32_t n = transformSizeFor(count);
    const std::uint32_t half = n / 2;
    std::vector<double> cosTable(n), sinTable(n);
    for (std::uint32_t t = 0; t < n; ++t) {
        cosTable[t] = std::cos(2.0 * std::numbers::pi * t / n);
        sinTable[t] = std::sin(2.0 * std::numbers::pi * t / n);
    }

    // Packed forward transform, 2·X[k], each component stored single.
    std::vector<float> pr(half), pi(half);
    for (std::uint32_t k = 0; k <= half; ++k) {
        double re = 0.0, im = 0.0;
        for (std::uint32_t t = 0; t < count; ++t) {
            // The angle repeats every n steps, so k·t is reduced to a table index; the product is
            // formed in 64 bits so that it cannot wrap first.
            const std::uint32_t idx = static_cast<std::uint32_t>((std::uint64_t{k} * t) % n);
            re += grain[t] * cosTable[idx];
            im -= grain[t] * sinTable[idx];
        }
        // The first and the middle bin of a real signal have no imaginary part, so the middle one
        // is stored in pi[0] and half entries are enough.
        if (k == 0)
            pr[0] = static_cast<float>(2.0 * re);
        else if (k == half)
            pi[0] = static_cast<float>(2.0 * re);
        else {
            pr[k] = static_cast<float>(2.0 * re);
            pi[k] = static_cast<float>(2.0 * im);
        }
    }

    std::vector<float> magnitudes(half), phases(half, 0.0f);
    magnitudes[0] = std::fabs(pr[0]);
    for (std::uint32_t k = 1; k < half; ++k) {
        magnitudes[k] = static_cast<float>(std::hypot(double(pr[k]), double(pi[k])));
        phases[k] = std::atan2(pi[k], pr[k]);
    }
    std::vector<float> work = phases;
    const float binPhaseStep = static_cast<float>(double(s.sampleRate) * 2.0 * std::numbers::pi / n);

    // Below four points there is no bin between the first and the middle one. With randomisation
    // off nothing is drawn, so the shared stream does not advance.
    if (s.phaseRandomization > 0.0f && n >= 4) {
        gaussianRndGen noise(test::testStream());
        for (std::uint32_t k = 1; k < half; ++k) {
            work[k] -= binPhaseStep * static_cast<float>(k);
            const double draw = noise.generateRndSample();
            // An infinite draw counts as 0, which still moves the phase by minus half the spread.
            const float g = std::isfinite(draw) ? static_cast<float>(draw) : 0.0f;
            work[k] = static_cast<float>(double(work[k]) + (double(g) - 0.5) * double(s.phaseSpread));
            work[k] = static_cast<float>(k) * binPhaseStep + work[k];
        }
    }

    std::vector<float> shifted(half, 0.0f);
    if (n >= 4) {
        for (std::uint32_t i = 1; i < half; ++i) {
            const float d = static_cast<float>(i) - s.shiftBins;
            if (!std::isfinite(d))
                continue;
            const double whole = std::trunc(double(d));
            // The source is one above the truncated distance: with shiftBins 2.5, bin 10 gives
            // 7.5, then 7, and reads magnitude 8. The upper bound keeps that index within half -
            // 1; bins without a source stay 0.
            if (whole >= 1.0 && whole <= double(half) - 2.0)
                shifted[i] = magnitudes[static_cast<std::uint32_t>(whole) + 1];
        }
    }

    float compensation = 1.0f;
    if (s.spectralClip > 0.0f) {
        float m = shifted[0];
        float sumBefore = 0.0f;
        for (float v : shifted) {
            if (v > m)
                m = v;
            sumBefore += v;
        }
        const float c = static_cast<float>((double(s.spectralClip) + 0.001) * 10.0);
        const float hi = m / c;
        const float lo = m / (c * 8.0f);
        float sumAfter = 0.0f;
        for (float& v : shifted) {
            if (v > hi)
                v = v / hi;
            // This tests the value after the division above, so a peak can meet both steps: with
            // clip 0.7, c is 7.01, and a peak of 1000 becomes 7.01, falls below lo (about 17.8)
            // and ends near 125.
            if (lo > v)
                v = v * lo;
            sumAfter += v;
        }
        // Restores the sum of magnitudes from before clipping, except near silence, where the
        // quotient would be meaningless.
        if (!(sumAfter < 0.01 || sumBefore < 0.01))
            compensation = sumBefore / sumAfter;
    }

    std::vector<float> yr(half), yi(half);
    yr[0] = shifted[0];
    yi[0] = shifted[half - 1];
    for (std::uint32_t k = 1; k < half; ++k) {
        yr[k] = shifted[k] * std::cos(work[k]);
        yi[k] = shifted[k] * std::sin(work[k]);
    }

    // The forward transform carries a factor of 2 and the unnormalised inverse a factor of n,
    // hence 2n.
    const float scale = compensation / static_cast<float>(2 * n);
    std::vector<float> out(count);
    for (std::uint32_t t = 0; t < count; ++t) {
        double y = yr[0] + ((t % 2) ? -1.0 : 1.0) * yi[0];
        for (std::uint32_t k = 1; k < half; ++k) {
            const std::uint32_t idx = static_cast<std::uint32_t>((std::uint64_t{k} * t) % n);
            y += 2.0 * (yr[k] * cosTable[idx] - yi[k] * sinTable[idx]);
        }
        const float wet = static_cast<float>(y) * scale * window[t];
        out[t] = grain[t] * (1.0f - s.dryWet) + wet * s.dryWet;
    }
    return out;
}

} // namespace quorvel::testing
