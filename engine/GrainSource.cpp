#include "GrainSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {
namespace {

// The index frame k's position truncates to, as a frame read on its own takes it.
std::uint32_t firstIndex(float x)
{
    if (x >= 0.0f && x < 4294967296.0f)
        return static_cast<std::uint32_t>(x);
    return x >= 4294967296.0f ? std::numeric_limits<std::uint32_t>::max() : 0;
}

} // namespace

bool GrainSource::rising() const { return rate >= 0.0f && rate <= std::numeric_limits<float>::max(); }

bool GrainSource::reachesPastStop(std::uint32_t n) const
{
    if (n == 0)
        return false;
    const std::uint32_t last = loopStop - 1;
    // Positions rise with the frame (each step of the sum rounds monotonically), so
    // the last frame reads furthest.
    if (rising())
        return firstIndex(static_cast<float>(n - 1) * rate + x0) > last;
    for (std::uint32_t k = 0; k < n; ++k)
        if (firstIndex(static_cast<float>(k) * rate + x0) > last)
            return true;
    return false;
}

bool GrainSource::readsPlainData(std::uint32_t n) const
{
    if (n == 0 || !rising())
        return false;
    const float xLast = static_cast<float>(n - 1) * rate + x0;
    if (!(xLast < 2147483648.0f))
        return false;
    const std::uint32_t first = static_cast<std::uint32_t>(x0);
    const std::uint32_t last = static_cast<std::uint32_t>(xLast) + 1;
    return last <= loopStop - 1 && fade.untouched(first, last);
}

void GrainSource::read(float* grain, std::uint32_t begin, std::uint32_t end, bool plain) const
{
    StraightRead straight{data, dataFrames, 0, x0, rate, envelope, grain};
    if (plain) {
        readStraight(straight, begin, end);
        return;
    }
    const bool runs = rising();
    std::uint32_t k = begin;
    while (k < end) {
        if (runs) {
            std::uint32_t runEnd = straightRunEnd(k, end, straight.shift);
            if (runEnd > k) {
                readStraight(straight, k, runEnd);
                k = runEnd;
                continue;
            }
            runEnd = fadedRunEnd(k, end, straight.shift);
            if (runEnd > k) {
                readFadedStraight(straight, fade.readFade(), k, runEnd);
                k = runEnd;
                continue;
            }
        }
        readFrame(grain, k);
        ++k;
    }
}

// The end of the straight run of frames from k on (at most `end`), or k when frame k
// needs reading on its own; `shift` is where the run reads, relative to its unwrapped
// indices.
std::uint32_t GrainSource::straightRunEnd(std::uint32_t k, std::uint32_t end, std::int32_t& shift) const
{
    const float x = static_cast<float>(k) * rate + x0;
    if (!(x >= 0.0f && x < 2147483648.0f))
        return k;
    const auto i0 = static_cast<std::uint32_t>(x);
    const std::uint32_t last = loopStop - 1;
    std::uint64_t highest = 0;   // the largest first index of a frame in the run
    if (i0 < last) {
        const std::uint64_t clearEnd = std::min<std::uint64_t>(fade.unfadedEnd(i0), std::uint64_t{last} + 1);
        if (std::uint64_t{i0} + 1 >= clearEnd)
            return k;
        highest = clearEnd - 2;
        shift = 0;
    } else if (i0 > last) {
        // Past the end, consecutive indices wrap onto consecutive indices until the
        // wrap itself steps back.
        const std::uint32_t fromStop = i0 % loopStop;
        const std::uint32_t wrapped = fromStop % loopLength + loopStart;
        const std::uint32_t span = std::min(loopStop - fromStop, loopLength - fromStop % loopLength);
        const std::uint64_t clearEnd = std::min<std::uint64_t>(fade.unfadedEnd(wrapped), std::uint64_t{last} + 1);
        if (span < 2 || std::uint64_t{wrapped} + 1 >= clearEnd)
            return k;
        const std::uint32_t offset = i0 - wrapped;
        highest = std::min(std::uint64_t{i0} + span - 2, clearEnd - 2 + offset);
        shift = static_cast<std::int32_t>(offset);
    } else {
        return k;
    }
    return runEndBelow(k, end, highest);
}

// The end of the run of frames from k on (at most `end`) that read a sample and its
// neighbour within the region without wrapping between them, faded or not, up to the
// end of the fade the first one touches; k when frame k needs reading on its own.
std::uint32_t GrainSource::fadedRunEnd(std::uint32_t k, std::uint32_t end, std::int32_t& shift) const
{
    const float x = static_cast<float>(k) * rate + x0;
    if (!(x >= 0.0f && x < 2147483648.0f))
        return k;
    const auto i0 = static_cast<std::uint32_t>(x);
    const std::uint32_t last = loopStop - 1;
    std::uint64_t highest = 0;
    if (i0 < last) {
        highest = std::min(last, fade.fadedRunLimit(i0)) - 1;
        shift = 0;
    } else if (i0 > last) {
        const std::uint32_t fromStop = i0 % loopStop;
        const std::uint32_t wrapped = fromStop % loopLength + loopStart;
        const std::uint32_t span = std::min(loopStop - fromStop, loopLength - fromStop % loopLength);
        if (span < 2 || wrapped >= last)
            return k;
        const std::uint32_t offset = i0 - wrapped;
        highest = std::min(std::uint64_t{i0} + span - 2,
                           std::uint64_t{std::min(last, fade.fadedRunLimit(wrapped)) - 1} + offset);
        shift = static_cast<std::int32_t>(offset);
    } else {
        return k;
    }
    return runEndBelow(k, end, highest);
}

// The first frame from k on whose first index passes `highest`, at most `end`.
std::uint32_t GrainSource::runEndBelow(std::uint32_t k, std::uint32_t end, std::uint64_t highest) const
{
    // Every x of a run stays below 2^31, where the lanes convert it.
    constexpr std::uint64_t kHighestLaneIndex = 2147483000;
    highest = std::min(highest, kHighestLaneIndex);
    if (rate == 0.0f)
        return end;
    // First indices rise with the frame: the run ends at the first frame past `highest`.
    const double bound = static_cast<double>(highest) + 1.0;
    const auto within = [&](std::uint32_t j) {
        return static_cast<double>(static_cast<float>(j) * rate + x0) < bound;
    };
    const double guess = std::ceil((bound - static_cast<double>(x0)) / static_cast<double>(rate));
    std::uint32_t runEnd = end;
    if (guess < static_cast<double>(end))
        runEnd = std::max(k + 1, static_cast<std::uint32_t>(std::max(0.0, guess)));
    while (runEnd > k + 1 && !within(runEnd - 1))
        --runEnd;
    while (runEnd < end && within(runEnd))
        ++runEnd;
    return runEnd;
}

void GrainSource::readFrame(float* grain, std::uint32_t k) const
{
    const std::uint32_t last = loopStop - 1;
    const float x = static_cast<float>(k) * rate + x0;
    std::uint32_t i0 = firstIndex(x);
    const float frac = x >= 0.0f && x < 4294967296.0f ? x - static_cast<float>(i0) : 0.0f;
    std::uint32_t i1 = i0 + 1;
    if (i0 > last)
        i0 = wrapIndex(i0);
    if (i1 > last)
        i1 = wrapIndex(i1);
    grain[k] = (frac * fade.read(data, i1) + (1.0f - frac) * fade.read(data, i0)) * envelope[k];
}

} // namespace quorvel
