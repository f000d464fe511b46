#pragma once

#include <cstdint>

namespace quorvel {

// The per-bin and per-sample loops of FrequencyShifter::process, kept apart so that
// they can be built for several instruction sets. They work on the transform's half
// spectrum X (RealFFT::halfReal/halfImag); the shifter's packed spectrum is P = 2·X,
// and as doubling is exact, |P| = 2·|X| and P/|P| = X/|X| to the last bit.

// shifted[i] = 2·halfMagnitudes[d + 1] (= |P[d + 1]|) with d = trunc(i − shiftBins) (single precision) when
// 1 ≤ d ≤ half − 2, else 0, for 1 ≤ i ≤ half − 1; shifted[0] = 0. A shift that is not
// a number leaves every bin 0. `sources` is scratch for half indices.        // RT
void shiftMagnitudes(const float* halfMagnitudes, float* shifted, std::int32_t* sources, std::uint32_t half,
                     float shiftBins);

// The spectral clip over shifted[0 .. half), in place; returns the level compensation
// (1 when the spectrum is nearly silent before or after).                    // RT
float clipMagnitudes(float* shifted, std::uint32_t half, float spectralClip);

// With the phases unchanged: X[i] ← shifted[i]·X[i]/|X[i]| for 1 ≤ i ≤ half − 1, in
// place, where the phasor of a zero bin is that of atan2(±0, ±0) (1 or −1, imaginary
// part 0).                                                                  // RT
void rescaleKeepingPhases(float* re, float* im, const float* halfMagnitudes, const float* shifted,
                          std::uint32_t half);

// grain[n] = grain[n]·(1 − dryWet) + ((y[n]·scale)·window[n])·dryWet.      // RT
void windowAndMix(const float* y, const float* window, float* grain, std::uint32_t count, float scale, float dryWet);

} // namespace quorvel
