/*
 * Offsets each bin's phase by a Gaussian amount, first turning all the words into samples in
 * scratch; a sample of 0.5 adds nothing, and 1.5 adds one full phaseSpread.
 */
#include "spectral/PhaseSpread.h"

#include "spectral/GaussianBatch.h"

namespace quorvel {

void spreadPhases(const std::uint32_t* words, float* phases, std::uint32_t bins, float binPhaseStep,
                  float phaseSpread, float* scratch)
{
    gaussianFromWords(words, scratch, bins);
    const double spread = phaseSpread;
    for (std::uint32_t j = 0; j < bins; ++j) {
        const float binPhase = static_cast<float>(j + 1) * binPhaseStep;
        float w = phases[j] - binPhase;
        w = static_cast<float>(static_cast<double>(w) + (static_cast<double>(scratch[j]) - 0.5) * spread);
        phases[j] = binPhase + w;
    }
}

} // namespace quorvel
