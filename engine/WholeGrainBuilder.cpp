#include "engine/WholeGrainBuilder.h"

#include "engine/ModulatorPhase.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The phase recursion over n frames, one frame at a time.
float advancePhaseFrameByFrame(float start, const ModulatorSteps& steps, float* phases, std::uint32_t n)
{
    double phase = static_cast<double>(start);
    for (std::uint32_t k = 0; k < n; ++k) {
        float stored = static_cast<float>(phase + steps[k]);
        if (static_cast<double>(stored) > kTwoPi)
            stored = static_cast<float>(static_cast<double>(stored) - kTwoPi);
        // A phase driven past the single range restarts rather than turn to NaN.
        if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
            stored = 0.0f;
        phase = static_cast<double>(stored);
        if (phases != nullptr)
            phases[k] = stored;
    }
    return static_cast<float>(phase);
}

float advancePhase(float start, const ModulatorSteps& steps, float* phases, std::uint32_t n)
{
    if (risingPhaseStaysNormal(steps.q * steps.steady, start)) {
        const float end = advanceRisingPhase(start, steps, phases, n);
        // A sample that is not a number makes a step that is not one, after which the
        // lanes carry NaN on; the recursion restarts the phase at 0 there, so such a
        // stretch is run again frame by frame.
        if (!std::isnan(end))
            return end;
    }
    return advancePhaseFrameByFrame(start, steps, phases, n);
}

} // namespace

WholeGrainBuilder::WholeGrainBuilder(float sampleRate)
    : sampleRate_(sampleRate), phaseScratch_(new float[kPhaseScratch]())
{
}

WholeGrainBuilder::~WholeGrainBuilder() = default;

// In pieces the size of the phase scratch.
void WholeGrainBuilder::runPhase(float* grain, std::uint32_t n, const ModulatorSteps& params, bool modulate,
                                 float depth, float dry, float& phase)
{
    if (!modulate) {
        const ModulatorSteps steps{grain, params.q, params.steady, params.follow, params.omega};
        phase = advancePhase(phase, steps, nullptr, n);
        return;
    }
    float* __restrict phases = phaseScratch_.get();
    for (std::uint32_t at = 0; at < n; at += kPhaseScratch) {
        const std::uint32_t piece = std::min(kPhaseScratch, n - at);
        float* __restrict frames = grain + at;
        const ModulatorSteps steps{frames, params.q, params.steady, params.follow, params.omega};
        phase = advancePhase(phase, steps, phases, piece);
        for (std::uint32_t k = 0; k < piece; ++k) {
            const float s = frames[k];
            frames[k] = std::sin(phases[k]) * s * depth + dry * s;
        }
    }
}

void WholeGrainBuilder::build(float* grain, const GrainSource& source, std::uint32_t n, bool plain,
                              const ModulatorControls& controls, float& phase)
{
    source.read(grain, 0, n, plain);
    const bool phaseMoves = static_cast<float>(controls.pitch / sampleRate_) != 0.0f ||
                            static_cast<double>(phase) > kTwoPi;
    if (controls.depth == 0.0f) {
        if (phaseMoves)
            modulate<ModMode::phaseOnly>(grain, n, controls, phase);
    } else if (phaseMoves) {
        modulate<ModMode::full>(grain, n, controls, phase);
    } else {
        modulate<ModMode::fixedPhase>(grain, n, controls, phase);
    }
}

// Ring modulation of the grain in place. With a depth of 0 the output is the input
// exactly (sin·s·0 only adds a zero), so only the phase advances; with a frequency of
// 0 the phase stands still and the sine is one number for the whole grain.
template <WholeGrainBuilder::ModMode mode>
void WholeGrainBuilder::modulate(float* grain, std::uint32_t n, const ModulatorControls& controls, float& phase)
{
    const float depth = controls.depth;
    const float dry = 1.0f - depth;
    if constexpr (mode == ModMode::fixedPhase) {
        const float sine = std::sin(phase);
        for (std::uint32_t k = 0; k < n; ++k)
            grain[k] = sine * grain[k] * depth + dry * grain[k];
        return;
    }

    // The phase steps depend only on the grain, so the recursion is left with one
    // addition and one rounding per frame.
    const float q = std::sqrt(static_cast<float>(std::min(1.0, static_cast<double>(controls.smooth) + 0.001)));
    const double qd = static_cast<double>(q);
    const double omega = static_cast<double>(controls.pitch / sampleRate_) * kTwoPi;
    const ModulatorSteps steps{grain, qd, qd * omega, (1.0 - qd) * kTwoPi, omega};
    runPhase(grain, n, steps, mode == ModMode::full, depth, dry, phase);
}

} // namespace quorvel
