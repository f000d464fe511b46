#pragma once

#include <cstdint>

namespace quorvel {

// The shifter's phase-spread step over bins 1 .. bins, given the two stream words each
// bin draws (words[2(k − 1)] and words[2(k − 1) + 1] for bin k, in bin order):
//   w = phases[k] − k·binPhaseStep                       (single)
//   g = Gaussian sample of the bin's two words            (double, narrowed to single;
//                                                           a non-finite sample is 0)
//   w = w + (g − 0.5)·phaseSpread                         (double, stored single)
//   phases[k] = k·binPhaseStep + w                        (single)
// `phases` points at bin 1; `scratch` holds `bins` floats.                  // RT
void spreadPhases(const std::uint32_t* words, float* phases, std::uint32_t bins, float binPhaseStep,
                  float phaseSpread, float* scratch);

} // namespace quorvel
