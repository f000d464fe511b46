#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::testing {

struct ShifterSettings {
    float sampleRate = 44100.0f;
    float shiftBins = 0.0f;
    float phaseRandomization = 0.0f;
    float phaseSpread = 0.0f;
    float spectralClip = 0.0f;
    float dryWet = 1.0f;
};

// The shifter's steps done the plain way: a naive double-precision DFT and its inverse
// in place of the FFT, the C library's atan2f/cosf/sinf for the polar round trip (also
// when no phase changes), and the Gaussian samples drawn one by one from the calling
// thread's stream through gaussianRndGen. Returns the processed grain.
std::vector<float> referenceProcess(const ShifterSettings& s, const std::vector<float>& window,
                                    const std::vector<float>& grain);

// The smallest power of two above count.
std::uint32_t transformSizeFor(std::uint32_t count);

} // namespace quorvel::testing
