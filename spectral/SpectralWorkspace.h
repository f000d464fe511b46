#pragma once

#include "dsp/RealFFT.h"

#include <cstdint>
#include <vector>

namespace quorvel {

// The transforms and scratch buffers of the spectral effect. A shifter keeps nothing
// in them from one grain to the next, so every shifter that runs on one thread can
// share one workspace: the engines of an instrument instance render one after another,
// and sharing spares each of them its own plans and buffers.
class SpectralWorkspace {
public:
    SpectralWorkspace() = default;           // CT: nothing allocated
    SpectralWorkspace(const SpectralWorkspace&) = delete;
    SpectralWorkspace& operator=(const SpectralWorkspace&) = delete;

    // Plans the transforms of up to 2^log2Size points and sizes (and writes through)
    // every buffer for them, for grains of up to `count` samples; a count of 0
    // releases. FrequencyShifter::allocateSpectralWorkspace picks the size.    // CT
    void allocate(std::uint32_t count, std::uint32_t log2Size);
    std::uint32_t allocatedCount() const { return allocatedCount_; }   // CT RT

    RealFFT fft;
    std::vector<float> magnitudes;          // |X[k]| = |P[k]| / 2
    std::vector<float> workPhases;
    std::vector<float> shiftedMagnitudes;
    std::vector<float> gaussians;
    std::vector<std::uint32_t> randomWords;
    std::vector<std::int32_t> shiftSources;

private:
    std::uint32_t allocatedCount_ = 0;
};

} // namespace quorvel
