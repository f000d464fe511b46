#pragma once

// Helpers shared by the grain engine tests: sample data, the edge fade written out as
// the in-place multiplication it stands for, block rendering, and a literal per-sample
// model of one grain that the engine's fast paths are checked against.

#include "engine/QuorvelCore.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace quorvel::test {

constexpr double kMiddleC = 261.62558;

// A smooth, non-periodic test signal in [-0.9, 0.9], nowhere constant.
inline std::vector<float> testSignal(std::uint32_t frames)
{
    std::vector<float> data(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        data[i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * std::sin(0.0021 * i + 1.0));
    return data;
}

inline float hann(std::uint32_t n, std::uint32_t length)
{
    return static_cast<float>(0.5 * (1.0 - std::cos(2.0 * 3.141592653589793 * n / length)));
}

// The data after one in-place fade of the region [start, stop).
inline std::vector<float> fadedOnce(std::vector<float> data, std::uint32_t start, std::uint32_t stop)
{
    const std::uint32_t length = stop - start;
    if (length <= 4000) {
        for (std::uint32_t n = 0; n < length; ++n)
            data[start + n] *= hann(n, length);
    } else {
        for (std::uint32_t n = 0; n < 2000; ++n) {
            data[start + n] *= hann(n, 4000);
            data[stop - 1 - n] *= hann(n, 4000);
        }
    }
    return data;
}

inline std::vector<float> renderBlocks(QuorvelCore& engine, std::uint32_t total, std::uint32_t block = 512)
{
    std::vector<float> out(total);
    for (std::uint32_t done = 0; done < total; done += block)
        engine.render(out.data() + done, std::min(block, total - done));
    return out;
}

// Bisects a control value in [0, 1] until `value` reads `target`; the quantity must
// fall (or rise, with `rising`) as the control grows. Returns false when the target is
// skipped.
inline bool tuneControl(const std::function<void(float)>& set, const std::function<std::uint32_t()>& value,
                        std::uint32_t target, bool rising = false)
{
    float lo = 0.0f;
    float hi = 1.0f;
    for (int i = 0; i < 64; ++i) {
        const float mid = 0.5f * (lo + hi);
        set(mid);
        const std::uint32_t v = value();
        if (v == target)
            return true;
        if ((v > target) != rising)
            lo = mid;
        else
            hi = mid;
    }
    return false;
}

struct ModulatorState {
    float phase = 0.0f;
    float pitch = 0.0f;
    float depth = 0.0f;
    float smooth = 0.0f;
};

// One grain, step by step as the engine is meant to compute it, reading `data` (already
// faded) from start position p over the region [start, stop).
inline std::vector<float> referenceGrain(const std::vector<float>& data, std::int64_t p, std::uint32_t n,
                                         float rate, const float* envelope, std::uint32_t start,
                                         std::uint32_t stop, float sampleRate, ModulatorState& mod)
{
    std::vector<float> grain(n);
    const std::uint32_t last = stop - 1;
    const std::uint32_t length = stop - start;
    const auto wrap = [&](std::uint32_t i) { return ((i % stop) % length) + start; };
    const float x0 = static_cast<float>(p);
    for (std::uint32_t k = 0; k < n; ++k) {
        const float product = static_cast<float>(k) * rate;
        const float x = product + x0;
        std::uint32_t i0 = static_cast<std::uint32_t>(std::floor(x));
        const float frac = x - static_cast<float>(i0);
        std::uint32_t i1 = i0 + 1;
        if (i0 > last)
            i0 = wrap(i0);
        if (i1 > last)
            i1 = wrap(i1);
        const float s = (frac * data[i1] + (1.0f - frac) * data[i0]) * envelope[k];
        const float q = std::sqrt(static_cast<float>(std::min(1.0, mod.smooth + 0.001)));
        const double omega = static_cast<double>(mod.pitch / sampleRate) * 6.2831853;
        mod.phase = static_cast<float>(mod.phase + q * (q * omega + (1.0 - q) * 6.2831853 * std::fabs(s) * omega));
        if (mod.phase > 6.2831853)
            mod.phase = static_cast<float>(mod.phase - 6.2831853);
        // A phase that has left the single range (a step that is not a number, from a
        // sample that is not one, included) restarts at 0 rather than stay NaN.
        if (!(std::fabs(mod.phase) <= std::numeric_limits<float>::max()))
            mod.phase = 0.0f;
        grain[k] = std::sin(mod.phase) * s * mod.depth + (1.0f - mod.depth) * s;
    }
    return grain;
}

} // namespace quorvel::test
