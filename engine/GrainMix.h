#pragma once

#include <cstddef>

namespace quorvel {

// ring[k] += grain[k]·gain for k < n.                                         // RT
void mixGrain(float* ring, const float* grain, std::size_t n, float gain);

// ring[k] += last[−k]·gain for k < n: the grain backwards from `last`.         // RT
void mixGrainReversed(float* ring, const float* last, std::size_t n, float gain);

} // namespace quorvel
