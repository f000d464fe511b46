#include "QuorvelCore.h"

#include "engine/ModulatorPhase.h"
#include "spectral/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Building one grain: reading it from the sample data, ring-modulating it and adding it
// into the output ring. The hot loops of the engine live here.

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

// A phase stepping upward from a non-negative start by at least `leastStep` per
// frame never lands in the subnormal single range, where rounding on the bits would
// differ from the conversion; beyond the range it becomes 2^128, caught by the wrap.
bool risingPhaseStaysNormal(double leastStep, float start)
{
    return leastStep >= 0x1p-100 && leastStep <= 1e30 && start >= 0.0f;
}

} // namespace

bool QuorvelCore::grainReadsPlainData(float x0, std::uint32_t n) const
{
    const float rate = playbackRate_;
    if (!(rate >= 0.0f && rate <= std::numeric_limits<float>::max()))
        return false;
    const float xLast = static_cast<float>(n - 1) * rate + x0;
    if (!(xLast < 2147483648.0f))
        return false;
    const std::uint32_t first = static_cast<std::uint32_t>(x0);
    const std::uint32_t last = static_cast<std::uint32_t>(xLast) + 1;
    return last <= loopStop_ - 1 && fade_.untouched(first, last);
}

void QuorvelCore::buildGrain(std::int64_t start)
{
    const std::uint32_t n = grainLength_;
    if (n == 0)
        return;
    if (grainReadsPlainData(static_cast<float>(start), n))
        readGrain<true>(start, n);
    else
        readGrain<false>(start, n);

    const bool phaseMoves = static_cast<float>(modPitch_ / sampleRate_) != 0.0f ||
                            static_cast<double>(modPhase_) > kTwoPi;
    if (modDepth_ == 0.0f) {
        if (phaseMoves)
            modulate<ModMode::phaseOnly>(n);
    } else {
        phaseMoves ? modulate<ModMode::full>(n) : modulate<ModMode::fixedPhase>(n);
    }
}

// Reads one grain, interpolated and enveloped, into the grain buffer. `plain` grains
// read the data directly: no index of theirs wraps, ends playback or lies in a fade.
template <bool plain>
void QuorvelCore::readGrain(std::int64_t start, std::uint32_t n)
{
    const float x0 = static_cast<float>(start);
    const float rate = playbackRate_;
    const float* __restrict data = sampleData_;
    const float* __restrict env = envelope_;
    float* __restrict grain = grainBuffer_;

    if constexpr (plain) {
        std::uint32_t k = 0;
#if defined(__SSE2__)
        // Four frames at a time with the same single-precision steps; each frame's two
        // neighbouring samples come in one 64-bit load.
        const __m128 rates = _mm_set1_ps(rate);
        const __m128 starts = _mm_set1_ps(x0);
        const __m128 ones = _mm_set1_ps(1.0f);
        const __m128 fours = _mm_set1_ps(4.0f);
        __m128 ks = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        const auto pair = [data](std::int32_t i) {
            double bits;
            std::memcpy(&bits, data + i, sizeof bits);
            return _mm_castpd_ps(_mm_set_sd(bits));
        };
        for (; k + 4 <= n; k += 4) {
            const __m128 x = _mm_add_ps(_mm_mul_ps(ks, rates), starts);
            const __m128i i0 = _mm_cvttps_epi32(x);
            const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(i0));
            const __m128 ab = _mm_movelh_ps(pair(_mm_cvtsi128_si32(i0)),
                                            pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 1))));
            const __m128 cd = _mm_movelh_ps(pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 2))),
                                            pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 3))));
            const __m128 d0 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 d1 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(frac, d1), _mm_mul_ps(_mm_sub_ps(ones, frac), d0));
            _mm_storeu_ps(grain + k, _mm_mul_ps(mixed, _mm_loadu_ps(env + k)));
            ks = _mm_add_ps(ks, fours);
        }
#endif
        for (; k < n; ++k) {
            const float x = static_cast<float>(k) * rate + x0;
            const std::int32_t i0 = static_cast<std::int32_t>(x);
            const float frac = x - static_cast<float>(i0);
            grain[k] = (frac * data[i0 + 1] + (1.0f - frac) * data[i0]) * env[k];
        }
    } else {
        const std::uint32_t last = loopStop_ - 1;
        for (std::uint32_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(k) * rate + x0;
            std::uint32_t i0 = 0;
            float frac = 0.0f;
            // Positions outside the index range (reachable only from control values far
            // outside their ranges) read at its ends, unweighted.
            if (x >= 0.0f && x < 4294967296.0f) {
                i0 = static_cast<std::uint32_t>(x);
                frac = x - static_cast<float>(i0);
            } else if (x >= 4294967296.0f) {
                i0 = std::numeric_limits<std::uint32_t>::max();
            }
            std::uint32_t i1 = i0 + 1;
            if (i0 > last) {
                if (!loopActive_)
                    finished_ = true;
                i0 = wrapIndex(i0);
            }
            if (i1 > last)
                i1 = wrapIndex(i1);
            grain[k] = (frac * fade_.read(data, i1) + (1.0f - frac) * fade_.read(data, i0)) * env[k];
        }
    }
}

// Ring modulation of the grain in place. With a depth of 0 the output is the input
// exactly (sin·s·0 only adds a zero), so only the phase advances; with a frequency of
// 0 the phase stands still and the sine is one number for the whole grain.
template <QuorvelCore::ModMode mode>
void QuorvelCore::modulate(std::uint32_t n)
{
    float* __restrict grain = grainBuffer_;
    const float depth = modDepth_;
    const float dry = 1.0f - depth;
    if constexpr (mode == ModMode::fixedPhase) {
        const float sine = std::sin(modPhase_);
        for (std::uint32_t k = 0; k < n; ++k)
            grain[k] = sine * grain[k] * depth + dry * grain[k];
        return;
    }

    // The phase steps depend only on the grain, so the recursion is left with one
    // addition and one rounding per frame.
    const float q = std::sqrt(static_cast<float>(std::min(1.0, static_cast<double>(modSmooth_) + 0.001)));
    const double qd = static_cast<double>(q);
    const double omega = static_cast<double>(modPitch_ / sampleRate_) * kTwoPi;
    const ModulatorSteps steps{grain, qd, qd * omega, (1.0 - qd) * kTwoPi, omega};

    float* __restrict phases = phaseBuffer_;
    if (risingPhaseStaysNormal(qd * steps.steady, modPhase_)) {
        modPhase_ = advanceRisingPhase(modPhase_, steps, mode == ModMode::full ? phases : nullptr, n);
    } else {
        double phase = static_cast<double>(modPhase_);
        for (std::uint32_t k = 0; k < n; ++k) {
            float stored = static_cast<float>(phase + steps[k]);
            if (static_cast<double>(stored) > kTwoPi)
                stored = static_cast<float>(static_cast<double>(stored) - kTwoPi);
            // A phase driven past the single range restarts rather than turn to NaN.
            if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
                stored = 0.0f;
            phase = static_cast<double>(stored);
            if constexpr (mode == ModMode::full)
                phases[k] = stored;
        }
        modPhase_ = static_cast<float>(phase);
    }

    if constexpr (mode == ModMode::full) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const float s = grain[k];
            grain[k] = std::sin(phases[k]) * s * depth + dry * s;
        }
    }
}

void QuorvelCore::addGrainToRing(std::uint32_t n, float gain)
{
    if (n == 0)
        return;
    // The grain lands `ahead` frames past the read position; the held span grows to
    // cover it (the whole ring when it wraps past the read position).
    const auto ahead = static_cast<std::uint32_t>((std::uint64_t{ringWrite_} + ringSize_ - readIndex()) % ringSize_);
    ringHeld_ = std::max(ringHeld_, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                        ringSize_, std::uint64_t{ahead} + n)));
    const std::size_t first = std::min(n, ringSize_ - ringWrite_);
    float* __restrict head = ringBuffer_ + ringWrite_;
    float* __restrict wrapped = ringBuffer_ - first;   // wrapped[k] is ring[k - first]
    const float* __restrict grain = grainBuffer_;
    if (!grainReverse_) {
        for (std::size_t k = 0; k < first; ++k)
            head[k] += grain[k] * gain;
        for (std::size_t k = first; k < n; ++k)
            wrapped[k] += grain[k] * gain;
    } else {
        const float* __restrict back = grain + (n - 1);
        for (std::size_t k = 0; k < first; ++k)
            head[k] += back[-static_cast<std::ptrdiff_t>(k)] * gain;
        for (std::size_t k = first; k < n; ++k)
            wrapped[k] += back[-static_cast<std::ptrdiff_t>(k)] * gain;
    }
}

} // namespace quorvel
