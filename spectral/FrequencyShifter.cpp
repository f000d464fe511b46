#include "spectral/FrequencyShifter.h"

#include "platform/dsp/VectorOps.h"
#include "spectral/PhaseSpread.h"

#include <algorithm>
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
    return static_cast<std::uint64_t>(std::log2(static_cast<float>(count)) + 1.0f);
}

} // namespace

FrequencyShifter::FrequencyShifter(float sampleRate) : sampleRate_(sampleRate) {}

FrequencyShifter::~FrequencyShifter() = default;

void FrequencyShifter::allocateFFTBuffer(std::uint32_t count)
{
    if (count == 0) {
        // Nothing to plan for: every later process call leaves its grain untouched.
        fft_.allocate(0);
        allocatedCount_ = 0;
        return;
    }
    const std::uint64_t log2Size = log2SizeFor(count);
    if (log2Size > RealFFT::kMaxLog2Size)
        throw std::invalid_argument("FrequencyShifter::allocateFFTBuffer: a grain of " + std::to_string(count)
                                    + " samples needs an FFT above 2^" + std::to_string(RealFFT::kMaxLog2Size)
                                    + " points; allocate for a shorter grain");
    const std::uint32_t size = std::uint32_t{1} << log2Size;
    const std::uint32_t half = size / 2;

    fft_.allocate(static_cast<std::uint32_t>(log2Size));
    outputBuffer_.assign(size, 0.0f);
    realp_.assign(half, 0.0f);
    imagp_.assign(half, 0.0f);
    magnitudes_.assign(half, 0.0f);
    phases_.assign(half, 0.0f);
    workPhases_.assign(half, 0.0f);
    shiftedMagnitudes_.assign(half, 0.0f);
    gaussians_.assign(half, 0.0f);
    randomWords_.assign(size, 0u);

    log2Size_ = log2Size;
    fftSize_ = size;
    allocatedCount_ = count;
}

void FrequencyShifter::setShiftFrequency(float hz)
{
    const double binWidth = static_cast<double>(sampleRate_) / (static_cast<double>(fftSize_) * 0.5);
    shiftBins_ = static_cast<float>(static_cast<double>(hz) / binWidth);
}

void FrequencyShifter::setPhaseRandomization(float x)
{
    phaseRandomization_ = x * 0.25f;
    const float doubled = phaseRandomization_ + phaseRandomization_;
    phaseSpread_ = static_cast<float>(static_cast<double>(doubled) * kTwoPi);
}

void FrequencyShifter::setSpectralClip(float c) { spectralClip_ = c; }

void FrequencyShifter::setDryWet(float w) { dryWet_ = w; }

void FrequencyShifter::reset()
{
    float* time = fft_.timeData();
    std::fill(time, time + (time ? fftSize_ : 0u), 0.0f);
    std::fill(outputBuffer_.begin(), outputBuffer_.end(), 0.0f);
}

void FrequencyShifter::process(const float* window, float* grain, std::uint32_t count)
{
    // The transform and buffers only exist up to the allocated grain length.
    if (count == 0 || count > allocatedCount_)
        return;

    log2Size_ = log2SizeFor(count);
    fftSize_ = std::uint32_t{1} << log2Size_;
    const std::uint32_t size = fftSize_;
    const std::uint32_t half = size / 2;
    const std::uint32_t log2Size = static_cast<std::uint32_t>(log2Size_);

    float* time = fft_.timeData();
    std::copy(grain, grain + count, time);
    std::fill(time + count, time + size, 0.0f);
    fft_.forward(log2Size, realp_.data(), imagp_.data());

    magnitudes_[0] = std::fabs(realp_[0]);
    complexMagnitudes(realp_.data() + 1, imagp_.data() + 1, magnitudes_.data() + 1, half - 1);

    binPhaseStep_ = static_cast<float>(static_cast<double>(sampleRate_) * kTwoPi / static_cast<double>(size));

    const bool spread = phaseRandomization_ > 0.0f && size >= 4;
    if (spread) {
        phases_[0] = 0.0f;
        complexPhases(realp_.data() + 1, imagp_.data() + 1, phases_.data() + 1, half - 1);
        std::copy(phases_.begin(), phases_.begin() + half, workPhases_.begin());
        applySpread(half);
    }

    // Only magnitudes move; every output bin keeps its own phase. A source index out of
    // range (or a shift that is not a number) leaves the bin silent.
    float* shifted = shiftedMagnitudes_.data();
    std::fill(shifted, shifted + half, 0.0f);
    if (size >= 4) {
        const float limit = static_cast<float>(half);
        for (std::uint32_t i = 1; i < half; ++i) {
            const float d = static_cast<float>(i) - shiftBins_;
            if (d >= 1.0f && d < limit) {
                const std::uint32_t source = static_cast<std::uint32_t>(d);
                if (source <= half - 2)
                    shifted[i] = magnitudes_[source + 1];
            }
        }
    }

    const float compensation = spectralClip_ > 0.0f ? clipCompensation(half) : 1.0f;

    if (spread)
        polarToRectangular(shifted + 1, workPhases_.data() + 1, realp_.data() + 1, imagp_.data() + 1, half - 1);
    else
        resynthesiseKeepingPhases(half);
    realp_[0] = shifted[0];
    imagp_[0] = shifted[half - 1];

    fft_.inverse(log2Size, realp_.data(), imagp_.data());

    const float scale = compensation / static_cast<float>(2.0 * size);
    const float dry = 1.0f - dryWet_;
    const float wet = dryWet_;
    float* out = outputBuffer_.data();
    for (std::uint32_t n = 0; n < count; ++n) {
        const float y = time[n] * scale;
        out[n] = y * window[n];
        grain[n] = grain[n] * dry + out[n] * wet;
    }
}

void FrequencyShifter::applySpread(std::uint32_t half)
{
    const std::uint32_t bins = half - 1;
    std::uint32_t* words = randomWords_.data();
    for (std::uint32_t k = 0; k < 2 * bins; ++k)
        words[k] = MTRand_int32::next();
    spreadPhases(words, workPhases_.data() + 1, bins, binPhaseStep_, phaseSpread_, gaussians_.data());
}

void FrequencyShifter::resynthesiseKeepingPhases(std::uint32_t half)
{
    // With no spread every output bin has the phase of its own analysis bin, so its
    // phasor is P[i] / |P[i]| and the atan2/sincos round trip can be skipped. A zero bin
    // has the phasor of atan2(±0, ±0): angle 0, or π for a negative-zero real part.
    float* re = realp_.data();
    float* im = imagp_.data();
    const float* mag = magnitudes_.data();
    const float* shifted = shiftedMagnitudes_.data();
    for (std::uint32_t i = 1; i < half; ++i) {
        const float m = mag[i];
        const bool zero = !(m > 0.0f);
        const float safe = zero ? 1.0f : m;
        const float c = zero ? std::copysign(1.0f, re[i]) : re[i] / safe;
        const float s = zero ? 0.0f : im[i] / safe;
        re[i] = shifted[i] * c;
        im[i] = shifted[i] * s;
    }
}

float FrequencyShifter::clipCompensation(std::uint32_t half)
{
    float* v = shiftedMagnitudes_.data();
    float m = v[0];
    float sumBefore = 0.0f;
    for (std::uint32_t i = 0; i < half; ++i) {
        m = v[i] > m ? v[i] : m;
        sumBefore += v[i];
    }
    const float c = static_cast<float>((static_cast<double>(spectralClip_) + 0.001) * 10.0);
    const float hi = m / c;
    const float lo = m / (c * 8.0f);
    float sumAfter = 0.0f;
    for (std::uint32_t i = 0; i < half; ++i) {
        float x = v[i];
        if (x > hi)
            x = x / hi;
        if (lo > x)
            x = x * lo;
        v[i] = x;
        sumAfter += x;
    }
    if (sumAfter < 0.01 || sumBefore < 0.01)
        return 1.0f;
    return sumBefore / sumAfter;
}

float FrequencyShifter::dryWet() const { return dryWet_; }
float FrequencyShifter::phaseRandomization() const { return phaseRandomization_; }
float FrequencyShifter::phaseSpread() const { return phaseSpread_; }
float FrequencyShifter::spectralClip() const { return spectralClip_; }
float FrequencyShifter::shiftBins() const { return shiftBins_; }
float FrequencyShifter::binPhaseStep() const { return binPhaseStep_; }
std::uint32_t FrequencyShifter::fftSize() const { return fftSize_; }
std::uint32_t FrequencyShifter::allocatedCount() const { return allocatedCount_; }

} // namespace quorvel
