#pragma once

#include <cstdint>

namespace quorvel {

// Per-grain spectral effect of the grain engine: one real FFT of the whole grain, a
// bin shift of the magnitudes, an optional spectral clip, an optional phase spread,
// and the inverse FFT under the grain's envelope, mixed into the grain by dry/wet.
// No streaming state: each call works on one grain.
class FrequencyShifter {
public:
    explicit FrequencyShifter(float sampleRate);    // CT
    ~FrequencyShifter();                            // CT
    FrequencyShifter(const FrequencyShifter&) = delete;
    FrequencyShifter& operator=(const FrequencyShifter&) = delete;

    // Allocates every buffer and FFT plan for grains of up to `count` samples.    // CT
    void allocateFFTBuffer(std::uint32_t count);

    void setShiftFrequency(float hz);          // RT
    void setPhaseRandomization(float x);       // RT
    void setSpectralClip(float c);             // RT
    void setDryWet(float w);                   // RT

    // Processes `count` samples of `grain` in place; `window` holds `count` gains
    // applied to the resynthesis. A count of 0 or above the allocation leaves the
    // grain untouched.                                                         // RT
    void process(const float* window, float* grain, std::uint32_t count);

    void reset();                              // RT

    // Read-outs of the settings, for tests and diagnostics.
    float dryWet() const;
    float phaseRandomization() const;
    float phaseSpread() const;
    float spectralClip() const;
    float shiftBins() const;
    float binPhaseStep() const;
    std::uint32_t fftSize() const;
    std::uint32_t allocatedCount() const;

private:
    // Filled in by the implementation.
};

} // namespace quorvel
