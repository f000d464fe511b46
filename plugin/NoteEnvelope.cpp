#include "plugin/NoteEnvelope.h"

#include "dsp/SimdClones.h"

#include <cmath>

namespace quorvel {
namespace {

// The restrict qualifiers promise that the two buffers do not overlap; callers have to keep to
// that.
QUORVEL_SIMD_CLONES
void mixScaled(float* __restrict out, const float* __restrict in, std::uint32_t frames, float gain)
{
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] += in[i] * gain;
}

} // namespace

void NoteEnvelope::prepare(double sampleRate)
{
    // Rounded down to whole samples per millisecond: 44100 gives 44, hence 660 samples for the
    // fast release and 220 for the minimum attack.
    const double perMillisecond = std::floor(static_cast<double>(static_cast<float>(sampleRate)) / 1000.0);
    fastReleaseSamples_ = static_cast<float>(perMillisecond * 15.0);
    attackMinSamples_ = static_cast<float>(perMillisecond * 5.0);
    attackCounter_ = 0.0f;
}

double NoteEnvelope::fadeStep(double length) { return -1.0 / (length >= 1.0 ? length : 1.0); }

void NoteEnvelope::mixAttack(float* left, float* right, const float* renderLeft, const float* renderRight,
                             std::uint32_t frames, float gain, double attackLength)
{
    const double rampLength = static_cast<double>(attackMinSamples_) + attackLength;
    std::uint32_t i = 0;
    // With a ramp of 220 samples the last value is 219/220, and level_ keeps it for a later
    // release to start from.
    for (; i < frames && rampLength > static_cast<double>(attackCounter_); ++i) {
        const double ramp = static_cast<double>(attackCounter_) / rampLength;
        attackEnvelope_ = static_cast<float>(ramp);
        level_ = ramp;
        const float env = attackEnvelope_;
        // The two channels multiply in different orders on purpose: single-precision
        // products round differently by order, and each channel keeps its own.
        if (left != nullptr)
            left[i] += env * renderLeft[i] * gain;
        if (right != nullptr)
            right[i] += renderRight[i] * env * gain;
        attackCounter_ += 1.0f;
    }
    // The ramp is over for the rest of the slice: the counter only moves during it.
    if (left != nullptr)
        mixScaled(left + i, renderLeft + i, frames - i, gain);
    if (right != nullptr)
        mixScaled(right + i, renderRight + i, frames - i, gain);
}

std::uint32_t NoteEnvelope::mixRelease(float* left, float* right, const float* renderLeft,
                                       const float* renderRight, std::uint32_t frames, float gain,
                                       double releaseLength)
{
    // The step is sized for a fall from 1, so a note released at level 0.5 fades out in about half
    // the length.
    const double step = fadeStep(static_cast<double>(fastReleaseSamples_) + releaseLength);
    const double g = static_cast<double>(gain);
    std::uint32_t end = kNoEnd;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The level is stepped before the frame is mixed. From level 1 with a step of -0.5, frames
        // 0 and 1 mix at 0.5 and 0, and frame 2 is answered as the end.
        if (level_ > 0.0)
            level_ += step;
        else if (end == kNoEnd)
            end = i;
        if (left != nullptr)
            left[i] = static_cast<float>(static_cast<double>(left[i]) + static_cast<double>(renderLeft[i]) * level_ * g);
        if (right != nullptr)
            right[i] =
                static_cast<float>(static_cast<double>(right[i]) + static_cast<double>(renderRight[i]) * level_ * g);
    }
    return end;
}

// Nearly mixRelease, and kept apart on purpose: here the render is scaled by the gain
// in single precision before the level is applied in double, there all three multiply
// in double. The two orders round differently, and each release keeps its own bits, so
// one loop with a switch would either change a result or hide the difference.
std::uint32_t NoteEnvelope::mixFastRelease(float* left, float* right, const float* renderLeft,
                                           const float* renderRight, std::uint32_t frames, float gain)
{
    const double step = fadeStep(static_cast<double>(fastReleaseSamples_));
    std::uint32_t end = kNoEnd;
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (level_ > 0.0)
            level_ += step;
        else if (end == kNoEnd)
            end = i;
        // Sample and gain are multiplied in single precision here but in double precision in
        // mixRelease, so the last bits can differ between the two.
        if (left != nullptr)
            left[i] = static_cast<float>(static_cast<double>(left[i]) +
                                         static_cast<double>(renderLeft[i] * gain) * level_);
        if (right != nullptr)
            right[i] = static_cast<float>(static_cast<double>(right[i]) +
                                          static_cast<double>(renderRight[i] * gain) * level_);
    }
    return end;
}

} // namespace quorvel
