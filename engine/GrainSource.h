#pragma once

#include "engine/GrainRead.h"
#include "engine/LoopEdgeFade.h"

#include <cstdint>

namespace quorvel {

// Everything one grain reads, fixed when the grain starts, so that its frames can be
// read at any later time (a few at a time, as the output reaches them) and come out as
// if they had all been read at its start.
//
// Frame k reads at x = float(k)·rate + x0, interpolating linearly between the samples
// at trunc(x) and the next index, faded at the play region's edges and weighted by
// envelope[k]. An index past the region's last frame wraps onto the loop (into
// [loopStart, loopStop)); a position outside the index range (reachable only from
// control values far outside their ranges) reads at its ends, unweighted.
struct GrainSource {
    const float* data = nullptr;
    std::uint32_t dataFrames = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopStop = 0;     // > loopStart, at most dataFrames
    std::uint32_t loopLength = 0;   // loopStop − loopStart
    EdgeFadeView fade;
    float x0 = 0.0f;
    float rate = 1.0f;
    const float* envelope = nullptr;

    // True when some frame of the first n reads past the region's last frame: a grain
    // that does so ends playback of a region that does not loop.             // RT
    bool reachesPastStop(std::uint32_t n) const;
    // True when none of the first n frames wraps or touches a fade.          // RT
    bool readsPlainData(std::uint32_t n) const;

    // Frames [begin, end) into grain[begin .. end): straight runs in vector lanes, and
    // frame by frame only where an index wraps onto the loop's start, lies in a
    // loop-edge fade or outside the index range. `plain` is readsPlainData of a range
    // holding them.                                                          // RT
    void read(float* grain, std::uint32_t begin, std::uint32_t end, bool plain) const;

private:
    bool rising() const;
    std::uint32_t straightRunEnd(std::uint32_t k, std::uint32_t end, std::int32_t& shift) const;
    std::uint32_t fadedRunEnd(std::uint32_t k, std::uint32_t end, std::int32_t& shift) const;
    std::uint32_t runEndBelow(std::uint32_t k, std::uint32_t end, std::uint64_t highest) const;
    void readFrame(float* grain, std::uint32_t k) const;
    std::uint32_t wrapIndex(std::uint32_t i) const { return ((i % loopStop) % loopLength) + loopStart; }
};

} // namespace quorvel
