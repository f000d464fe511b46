#include "QuorvelCore.h"

#include "engine/GrainMix.h"
#include "engine/GrainRead.h"
#include "engine/ModulatorPhase.h"
#include "spectral/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>


// Building one grain: reading it from the sample data, ring-modulating it and adding it
// into the output ring. The hot loops of the engine live here.

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

// A phase stepping upward from a non-negative start by at least `leastStep` per
// frame never lands in the subnormal single range, where rounding on the bits would
// differ from the conversion; beyond the range it becomes 2^128, caught by the wrap.
bool risingPhaseStaysNormal(double leastStep, float start)
{
    return leastStep >= 0x1p-100 && leastStep <= 1e30 && start >= 0.0f;
}

} // namespace

bool QuorvelCore::grainReadsPlainData(float x0, std::uint32_t n) const
{
    const float rate = playbackRate_;
    if (!(rate >= 0.0f && rate <= std::numeric_limits<float>::max()))
        return false;
    const float xLast = static_cast<float>(n - 1) * rate + x0;
    if (!(xLast < 2147483648.0f))
        return false;
    const std::uint32_t first = static_cast<std::uint32_t>(x0);
    const std::uint32_t last = static_cast<std::uint32_t>(xLast) + 1;
    return last <= loopStop_ - 1 && fade_.untouched(first, last);
}

void QuorvelCore::buildGrain(std::int64_t start)
{
    const std::uint32_t n = grainLength_;
    if (n == 0)
        return;
    readGrain(start, n);

    const bool phaseMoves = static_cast<float>(modPitch_ / sampleRate_) != 0.0f ||
                            static_cast<double>(modPhase_) > kTwoPi;
    if (modDepth_ == 0.0f) {
        if (phaseMoves)
            modulate<ModMode::phaseOnly>(n);
    } else {
        phaseMoves ? modulate<ModMode::full>(n) : modulate<ModMode::fixedPhase>(n);
    }
}

// Reads one grain, interpolated and enveloped, into the grain buffer: straight runs in
// vector lanes, and frame by frame only where an index wraps onto the loop's start,
// lies in a loop-edge fade or outside the index range.
void QuorvelCore::readGrain(std::int64_t start, std::uint32_t n)
{
    const float x0 = static_cast<float>(start);
    StraightRead straight{sampleData_, sampleFrames_, 0, x0, playbackRate_, envelope_, grainBuffer_};
    if (grainReadsPlainData(x0, n)) {
        readStraight(straight, 0, n);
        return;
    }
    const float rate = playbackRate_;
    const bool rising = rate >= 0.0f && rate <= std::numeric_limits<float>::max();
    std::uint32_t k = 0;
    while (k < n) {
        if (rising) {
            const std::uint32_t end = straightRunEnd(x0, k, n, straight.shift);
            if (end > k) {
                readStraight(straight, k, end);
                k = end;
                continue;
            }
        }
        readFrame(x0, k);
        ++k;
    }
}

// The end of the straight run of frames from k on, or k when frame k needs reading
// on its own; `shift` is where the run reads, relative to its unwrapped indices.
std::uint32_t QuorvelCore::straightRunEnd(float x0, std::uint32_t k, std::uint32_t n, std::int32_t& shift)
{
    // Every x of a run stays below 2^31, where the lanes convert it.
    constexpr std::uint64_t kHighestLaneIndex = 2147483000;
    const float rate = playbackRate_;
    const float x = static_cast<float>(k) * rate + x0;
    if (!(x >= 0.0f && x < 2147483648.0f))
        return k;
    const auto i0 = static_cast<std::uint32_t>(x);
    const std::uint32_t last = loopStop_ - 1;
    std::uint64_t highest = 0;   // the largest first index of a frame in the run
    if (i0 < last) {
        const std::uint64_t clearEnd = std::min<std::uint64_t>(fade_.unfadedEnd(i0), std::uint64_t{last} + 1);
        if (std::uint64_t{i0} + 1 >= clearEnd)
            return k;
        highest = clearEnd - 2;
        shift = 0;
    } else if (i0 > last) {
        // Past the end, consecutive indices wrap onto consecutive indices until the
        // wrap itself steps back.
        const std::uint32_t fromStop = i0 % loopStop_;
        const std::uint32_t wrapped = fromStop % loopLength_ + loopStart_;
        const std::uint32_t span = std::min(loopStop_ - fromStop, loopLength_ - fromStop % loopLength_);
        const std::uint64_t clearEnd = std::min<std::uint64_t>(fade_.unfadedEnd(wrapped), std::uint64_t{last} + 1);
        if (span < 2 || std::uint64_t{wrapped} + 1 >= clearEnd)
            return k;
        const std::uint32_t offset = i0 - wrapped;
        highest = std::min(std::uint64_t{i0} + span - 2, clearEnd - 2 + offset);
        shift = static_cast<std::int32_t>(offset);
        if (!loopActive_)
            finished_ = true;
    } else {
        return k;
    }
    highest = std::min(highest, kHighestLaneIndex);
    if (rate == 0.0f)
        return n;
    // First indices rise with the frame: the run ends at the first frame past `highest`.
    const double bound = static_cast<double>(highest) + 1.0;
    const auto within = [&](std::uint32_t j) {
        return static_cast<double>(static_cast<float>(j) * rate + x0) < bound;
    };
    const double guess = std::ceil((bound - static_cast<double>(x0)) / static_cast<double>(rate));
    std::uint32_t end = n;
    if (guess < static_cast<double>(n))
        end = std::max(k + 1, static_cast<std::uint32_t>(std::max(0.0, guess)));
    while (end > k + 1 && !within(end - 1))
        --end;
    while (end < n && within(end))
        ++end;
    return end;
}

// One frame read as described, index by index.
void QuorvelCore::readFrame(float x0, std::uint32_t k)
{
    const std::uint32_t last = loopStop_ - 1;
    const float x = static_cast<float>(k) * playbackRate_ + x0;
    std::uint32_t i0 = 0;
    float frac = 0.0f;
    // Positions outside the index range (reachable only from control values far
    // outside their ranges) read at its ends, unweighted.
    if (x >= 0.0f && x < 4294967296.0f) {
        i0 = static_cast<std::uint32_t>(x);
        frac = x - static_cast<float>(i0);
    } else if (x >= 4294967296.0f) {
        i0 = std::numeric_limits<std::uint32_t>::max();
    }
    std::uint32_t i1 = i0 + 1;
    if (i0 > last) {
        if (!loopActive_)
            finished_ = true;
        i0 = wrapIndex(i0);
    }
    if (i1 > last)
        i1 = wrapIndex(i1);
    grainBuffer_[k] = (frac * fade_.read(sampleData_, i1) + (1.0f - frac) * fade_.read(sampleData_, i0)) * envelope_[k];
}

// Ring modulation of the grain in place. With a depth of 0 the output is the input
// exactly (sin·s·0 only adds a zero), so only the phase advances; with a frequency of
// 0 the phase stands still and the sine is one number for the whole grain.
template <QuorvelCore::ModMode mode>
void QuorvelCore::modulate(std::uint32_t n)
{
    float* __restrict grain = grainBuffer_;
    const float depth = modDepth_;
    const float dry = 1.0f - depth;
    if constexpr (mode == ModMode::fixedPhase) {
        const float sine = std::sin(modPhase_);
        for (std::uint32_t k = 0; k < n; ++k)
            grain[k] = sine * grain[k] * depth + dry * grain[k];
        return;
    }

    // The phase steps depend only on the grain, so the recursion is left with one
    // addition and one rounding per frame.
    const float q = std::sqrt(static_cast<float>(std::min(1.0, static_cast<double>(modSmooth_) + 0.001)));
    const double qd = static_cast<double>(q);
    const double omega = static_cast<double>(modPitch_ / sampleRate_) * kTwoPi;
    const ModulatorSteps steps{grain, qd, qd * omega, (1.0 - qd) * kTwoPi, omega};

    float* __restrict phases = phaseBuffer_;
    if (risingPhaseStaysNormal(qd * steps.steady, modPhase_)) {
        modPhase_ = advanceRisingPhase(modPhase_, steps, mode == ModMode::full ? phases : nullptr, n);
    } else {
        double phase = static_cast<double>(modPhase_);
        for (std::uint32_t k = 0; k < n; ++k) {
            float stored = static_cast<float>(phase + steps[k]);
            if (static_cast<double>(stored) > kTwoPi)
                stored = static_cast<float>(static_cast<double>(stored) - kTwoPi);
            // A phase driven past the single range restarts rather than turn to NaN.
            if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
                stored = 0.0f;
            phase = static_cast<double>(stored);
            if constexpr (mode == ModMode::full)
                phases[k] = stored;
        }
        modPhase_ = static_cast<float>(phase);
    }

    if constexpr (mode == ModMode::full) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const float s = grain[k];
            grain[k] = std::sin(phases[k]) * s * depth + dry * s;
        }
    }
}

void QuorvelCore::addGrainToRing(std::uint32_t n, float gain)
{
    if (n == 0)
        return;
    // The grain lands `ahead` frames past the read position; the held span grows to
    // cover it (the whole ring when it wraps past the read position).
    const auto ahead = static_cast<std::uint32_t>((std::uint64_t{ringWrite_} + ringSize_ - readIndex()) % ringSize_);
    ringHeld_ = std::max(ringHeld_, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                        ringSize_, std::uint64_t{ahead} + n)));
    const std::size_t first = std::min(n, ringSize_ - ringWrite_);
    if (!grainReverse_) {
        mixGrain(ringBuffer_ + ringWrite_, grainBuffer_, first, gain);
        mixGrain(ringBuffer_, grainBuffer_ + first, n - first, gain);
    } else {
        const float* last = grainBuffer_ + (n - 1);
        mixGrainReversed(ringBuffer_ + ringWrite_, last, first, gain);
        mixGrainReversed(ringBuffer_, last - first, n - first, gain);
    }
}

} // namespace quorvel
