#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel {

// The phase step of every grain frame: q·(q·ω + (1 − q)·2π·|s|·ω) in double, as
// `steady` = q·ω and `follow` = (1 − q)·2π, for the grain's samples s.
struct ModulatorSteps {
    const float* grain;
    double q;
    double steady;
    double follow;
    double omega;

    double operator[](std::uint32_t k) const
    {
        return q * (steady + follow * static_cast<double>(std::fabs(grain[k])) * omega);
    }
};

// The ring modulator's phase recursion over one grain, for a phase that starts at a
// non-negative value and rises by at least 2^-100 every frame:
//
//     phase ← float(phase + steps[k]) (the sum in double), then, above 6.2831853,
//     float(phase − 6.2831853), or 0 should that leave the single range.
//
// Returns the phase after the last frame and, when `phases` is not null, stores the
// phase after every frame k in phases[k]. The result is the recursion's to the bit,
// but it does not wait for one rounding before the next: while the phase stays within
// one binade, rounding the sum to single is adding the step rounded to that binade's
// grid (ties aside), so the steps are rounded in vector lanes and summed as integers.
// Frames that cross into the next binade, wrap, or round a tie run one at a time. // RT
float advanceRisingPhase(float phase, const ModulatorSteps& steps, float* phases, std::uint32_t n);

} // namespace quorvel
