/*
 * Shifts a grain's spectrum by moving magnitudes between bins, then resynthesises it and mixes it
 * back. Allocation fixes the longest grain; each process call then picks the transform size for
 * its own grain, takes magnitudes, optionally draws random words for the phases, shifts, clips and
 * inverts. The settings persist between calls, while the workspace holds only scratch data and may
 * be shared. The shift is stored in bins of the transform current when it was set, so allocation
 * has to come first.
 */
#include "spectral/FrequencyShifter.h"

#include "dsp/VectorOps.h"
#include "spectral/PhaseSpread.h"
#include "spectral/ShifterKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The whole part of log2(count) + 1 in single precision: the exponent of the smallest
// power of two above count (twice count when count is itself a power of two).
std::uint64_t log2SizeFor(std::uint32_t count)
{
    // 1000 samples give 10 (1024 points) and 1024 samples give 11. Callers handle a count of 0
    // first, because its logarithm is minus infinity and has no integer value.
    return static_cast<std::uint64_t>(std::log2(static_cast<float>(count)) + 1.0f);
}

// log2SizeFor(count), refused above the largest transform.
std::uint32_t checkedLog2Size(std::uint32_t count, const char* caller)
{
    const std::uint64_t log2Size = log2SizeFor(count);
    if (log2Size > RealFFT::kMaxLog2Size)
        throw std::invalid_argument(std::string("FrequencyShifter::") + caller + ": a grain of "
                                    + std::to_string(count) + " samples needs an FFT above 2^"
                                    + std::to_string(RealFFT::kMaxLog2Size) + " points; allocate for a shorter grain");
    return static_cast<std::uint32_t>(log2Size);
}

} // namespace

// own_ is declared before work_, so it is already built when work_ takes its pointer. With a
// shared workspace own_ stays null, which later tells allocateFFTBuffer to check rather than
// allocate.
FrequencyShifter::FrequencyShifter(float sampleRate, RandomStream& random, SpectralWorkspace* shared)
    : sampleRate_(sampleRate),
      own_(shared == nullptr ? std::make_unique<SpectralWorkspace>() : nullptr),
      work_(shared != nullptr ? shared : own_.get()),
      noise_(random)
{
}

FrequencyShifter::~FrequencyShifter() = default;

void FrequencyShifter::allocateFFTBuffer(std::uint32_t count)
{
    if (count == 0) {
        // Nothing to plan for: every later process call leaves its grain untouched.
        if (own_)
            own_->allocate(0, 0);
        allocatedCount_ = 0;
        return;
    }
    // Computed before anything is changed, so a refused length leaves the previous allocation
    // usable.
    const std::uint32_t log2Size = checkedLog2Size(count, "allocateFFTBuffer");
    if (own_)
        own_->allocate(count, log2Size);
    else if (work_->allocatedCount() < count)
        throw std::invalid_argument("FrequencyShifter::allocateFFTBuffer: the shared workspace holds grains of "
                                    + std::to_string(work_->allocatedCount()) + " samples, not "
                                    + std::to_string(count) + "; allocate it with allocateSpectralWorkspace first");

    log2Size_ = log2Size;
    fftSize_ = std::uint32_t{1} << log2Size;
    allocatedCount_ = count;
}

void FrequencyShifter::allocateSpectralWorkspace(SpectralWorkspace& workspace, std::uint32_t count)
{
    if (count == 0) {
        workspace.allocate(0, 0);
        return;
    }
    workspace.allocate(count, checkedLog2Size(count, "allocateSpectralWorkspace"));
}

void FrequencyShifter::setShiftFrequency(float hz)
{
    // Uses the transform size left by the last allocation or grain. A later grain of another size
    // does not convert the stored bins; the shift has to be set again for that.
    const double binWidth = static_cast<double>(sampleRate_) / (static_cast<double>(fftSize_) * 0.5);
    shiftBins_ = static_cast<float>(static_cast<double>(hz) / binWidth);
}

void FrequencyShifter::setPhaseRandomization(float x)
{
    // An x of 1 stores 0.25 and yields a spread of π. The stored quarter also serves as the on/off
    // switch in process.
    phaseRandomization_ = x * 0.25f;
    const float doubled = phaseRandomization_ + phaseRandomization_;
    phaseSpread_ = static_cast<float>(static_cast<double>(doubled) * kTwoPi);
}

void FrequencyShifter::setSpectralClip(float c) { spectralClip_ = c; }

void FrequencyShifter::setDryWet(float w) { dryWet_ = w; }

void FrequencyShifter::reset()
{
    // Before allocation the pointer can be null, and the length is then taken as 0.
    float* time = work_->fft.timeData();
    std::fill(time, time + (time ? fftSize_ : 0u), 0.0f);
}

void FrequencyShifter::process(const float* window, float* grain, std::uint32_t count)
{
    process(window, grain, count, noise_.stream());
}

std::uint32_t FrequencyShifter::randomWordsFor(std::uint32_t count) const
{
    // These conditions and the size limit below must match those in process, or a stream copy
    // advanced by this count would land on the wrong word. A grain of 1000 samples uses 1024
    // points and draws 2 × 511 = 1022 words.
    if (count == 0 || count > allocatedCount_ || !(phaseRandomization_ > 0.0f))
        return 0;
    const std::uint32_t size = std::uint32_t{1} << log2SizeFor(count);
    return size >= 4 ? 2 * (size / 2 - 1) : 0;
}

void FrequencyShifter::process(const float* window, float* grain, std::uint32_t count, RandomStream& draws)
{
    // The transform and buffers only exist up to the allocated grain length.
    if (count == 0 || count > allocatedCount_)
        return;

    // A short grain gets a smaller transform than the allocation allows: 300 samples run through
    // 512 points even if 1000 were allocated.
    followTransformOf(count);
    const std::uint32_t size = fftSize_;
    const std::uint32_t half = size / 2;
    const std::uint32_t log2Size = static_cast<std::uint32_t>(log2Size_);

    float* time = work_->fft.timeData();
    std::copy(grain, grain + count, time);
    // The buffer still holds the previous resynthesis, so the tail has to be cleared as well as
    // padded.
    std::fill(time + count, time + size, 0.0f);
    // The packed spectrum is P = 2·X; the loops below take X and fold in the exact
    // doubling where a magnitude of P is needed.
    work_->fft.forwardHalfSpectrum(log2Size);
    float* re = work_->fft.halfReal();
    float* im = work_->fft.halfImag();

    // Bins 1 .. half − 1 only: bin 0 and the Nyquist term never feed the shift.
    float* mag = work_->magnitudes.data();
    mag[0] = std::fabs(re[0]);
    complexMagnitudes(re + 1, im + 1, mag + 1, half - 1);

    const bool spread = phaseRandomization_ > 0.0f && size >= 4;
    float* phases = work_->workPhases.data();
    // Phases must be read here, before the resynthesis overwrites re and im.
    if (spread) {
        phases[0] = 0.0f;
        complexPhases(re + 1, im + 1, phases + 1, half - 1);
        std::uint32_t* words = work_->randomWords.data();
        for (std::uint32_t k = 0; k < 2 * (half - 1); ++k)
            words[k] = draws.next();
        spreadPhases(words, phases + 1, half - 1, binPhaseStep_, phaseSpread_, work_->gaussians.data());
    }

    // The shifted magnitudes need their own buffer because rescaleKeepingPhases still reads the
    // unshifted ones.
    float* shifted = work_->shiftedMagnitudes.data();
    // Only a one-sample grain has a 2-point transform; it has no bins between the first and last,
    // so its wet signal is silent.
    if (size >= 4)
        shiftMagnitudes(mag, shifted, work_->shiftSources.data(), half, shiftBins_);
    else
        std::fill(shifted, shifted + half, 0.0f);

    const float compensation = spectralClip_ > 0.0f ? clipMagnitudes(shifted, half, spectralClip_) : 1.0f;

    // The phase buffer is filled only when the spread is on; otherwise the bins keep their phases
    // by being rescaled.
    if (spread)
        polarToRectangular(shifted + 1, phases + 1, re + 1, im + 1, half - 1);
    else
        rescaleKeepingPhases(re, im, mag, shifted, half);
    // Y0 = shifted[0] (always 0) and YN = shifted[half − 1], both real.
    re[0] = shifted[0];
    // A real signal needs real end terms. Index half lies one past the bins handled above, so both
    // arrays must hold at least half + 1 values.
    im[0] = 0.0f;
    re[half] = shifted[half - 1];
    im[half] = 0.0f;
    work_->fft.inverseHalfSpectrum(log2Size);

    // Removes the transform pair's gain of size and the doubling in P, and applies the clip's
    // compensation in the same multiplication. For 1024 points without clipping this is 1/2048.
    const float scale = compensation / static_cast<float>(2.0 * size);
    windowAndMix(time, window, grain, count, scale, dryWet_);
}

void FrequencyShifter::followTransformOf(std::uint32_t count)
{
    if (count == 0 || count > allocatedCount_)
        return;
    // Reached only for grains that process would accept, so an ignored grain leaves the size and
    // phase step alone.
    log2Size_ = log2SizeFor(count);
    fftSize_ = std::uint32_t{1} << log2Size_;
    binPhaseStep_ = static_cast<float>(static_cast<double>(sampleRate_) * kTwoPi / static_cast<double>(fftSize_));
}

bool FrequencyShifter::Settings::operator==(const Settings& o) const
{
    // Comparing bits makes a NaN equal to itself and keeps 0 and −0 apart, which an ordinary float
    // comparison would not.
    const auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    return same(dryWet, o.dryWet) && same(phaseRandomization, o.phaseRandomization) &&
           same(phaseSpread, o.phaseSpread) && same(spectralClip, o.spectralClip) && same(shiftBins, o.shiftBins);
}

FrequencyShifter::Settings FrequencyShifter::settings() const
{
    return {dryWet_, phaseRandomization_, phaseSpread_, spectralClip_, shiftBins_};
}

void FrequencyShifter::applySettings(const Settings& s)
{
    // The shift arrives in bins, so this shifter's own transform size does not alter it. The bin
    // phase step is not copied: process derives it from the sample rate, which must therefore
    // match for identical spread results.
    dryWet_ = s.dryWet;
    phaseRandomization_ = s.phaseRandomization;
    phaseSpread_ = s.phaseSpread;
    spectralClip_ = s.spectralClip;
    shiftBins_ = s.shiftBins;
}

float FrequencyShifter::dryWet() const { return dryWet_; }
float FrequencyShifter::phaseRandomization() const { return phaseRandomization_; }
float FrequencyShifter::phaseSpread() const { return phaseSpread_; }
float FrequencyShifter::spectralClip() const { return spectralClip_; }
float FrequencyShifter::shiftBins() const { return shiftBins_; }
float FrequencyShifter::binPhaseStep() const { return binPhaseStep_; }
// Follows the latest accepted grain, whereas allocatedCount stays at the allocation's limit.
std::uint32_t FrequencyShifter::fftSize() const { return fftSize_; }
std::uint32_t FrequencyShifter::allocatedCount() const { return allocatedCount_; }

} // namespace quorvel
