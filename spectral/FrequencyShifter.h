#pragma once

#include "random/MTRand.h"
#include "spectral/SpectralWorkspace.h"

#include <cstdint>
#include <memory>

namespace quorvel {

// Per-grain spectral effect of the grain engine: one real FFT of the whole grain, a
// bin shift of the magnitudes, an optional spectral clip, an optional phase spread,
// and the inverse FFT under the grain's envelope, mixed into the grain by dry/wet.
// No streaming state: each call works on one grain.
class FrequencyShifter {
public:
    // `random` supplies the phase spread's draws; it must outlive the shifter. A
    // shifter given a workspace works in it (it must outlive the shifter, and be
    // allocated for the grains the shifter is allocated for); otherwise it owns one. // CT
    FrequencyShifter(float sampleRate, RandomStream& random, SpectralWorkspace* shared = nullptr);
    ~FrequencyShifter();                            // CT
    FrequencyShifter(const FrequencyShifter&) = delete;
    FrequencyShifter& operator=(const FrequencyShifter&) = delete;

    // Allocates every buffer and FFT plan for grains of up to `count` samples (with a
    // shared workspace: checks that it is allocated for them).                 // CT
    void allocateFFTBuffer(std::uint32_t count);
    // Allocates a workspace to be shared by shifters for grains of up to `count`. // CT
    static void allocateSpectralWorkspace(SpectralWorkspace& workspace, std::uint32_t count);

    void setShiftFrequency(float hz);          // RT
    void setPhaseRandomization(float x);       // RT
    void setSpectralClip(float c);             // RT
    void setDryWet(float w);                   // RT

    // Processes `count` samples of `grain` in place; `window` holds `count` gains
    // applied to the resynthesis. A count of 0 or above the allocation leaves the
    // grain untouched.                                                         // RT
    void process(const float* window, float* grain, std::uint32_t count);
    // The same, its spread drawing from `draws` instead of the owner's stream: a grain
    // built ahead on another thread draws from a copy of the shared stream moved on to
    // where the shared one will be when the grain starts (RandomStream.h).       // RT
    void process(const float* window, float* grain, std::uint32_t count, RandomStream& draws);
    // The 32-bit words a process call of `count` samples draws with the settings as
    // they stand: two per bin of its transform but the first and the last while the
    // spread is on (a transform of at least 4 points), none otherwise.           // RT
    std::uint32_t randomWordsFor(std::uint32_t count) const;

    void reset();                              // RT

    // Every setting a process call reads, as the setters left them: a shifter given
    // another's settings processes a grain to the same bits (its spread draws from its
    // own stream).                                                            // RT
    struct Settings {
        float dryWet = 0.0f;
        float phaseRandomization = 0.0f;
        float phaseSpread = 0.0f;
        float spectralClip = 1.0f;
        float shiftBins = 0.0f;
        bool operator==(const Settings&) const;   // bit for bit
    };
    Settings settings() const;                      // RT
    void applySettings(const Settings& settings);   // RT
    // What a process call of `count` samples leaves behind besides the grain (the
    // transform size a later shift is measured in, the bin phase step), for a grain
    // of this shifter's that another shifter processed.                        // RT
    void followTransformOf(std::uint32_t count);

    // Read-outs of the settings, for tests and diagnostics.                 // RT
    float dryWet() const;
    float phaseRandomization() const;
    float phaseSpread() const;
    float spectralClip() const;
    float shiftBins() const;
    float binPhaseStep() const;
    std::uint32_t fftSize() const;
    std::uint32_t allocatedCount() const;

private:
    float sampleRate_;
    float dryWet_ = 0.0f;
    float phaseRandomization_ = 0.0f;
    float phaseSpread_ = 0.0f;
    float binPhaseStep_ = 0.0f;
    float spectralClip_ = 1.0f;
    float shiftBins_ = 0.0f;
    std::uint32_t fftSize_ = 0;
    std::uint64_t log2Size_ = 0;
    std::uint32_t allocatedCount_ = 0;

    // The transform owns the time buffer and the half spectrum (its aligned FFTW
    // buffers); the rest is sized for the allocation, and each call uses the part its
    // own transform size needs. The windowed resynthesis is mixed into the grain as it
    // is formed, so it needs no buffer of its own.
    std::unique_ptr<SpectralWorkspace> own_;
    SpectralWorkspace* work_;
    // The spread's Gaussian samples come from the owner's stream (or the one a call is
    // given) two words each, as gaussianRndGen draws them; the words are taken in bin
    // order, then turned into samples in one vectorised pass.
    MTRand_int32 noise_;
};

} // namespace quorvel
