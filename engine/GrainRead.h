#pragma once

#include <cstdint>

namespace quorvel {

// A stretch of a grain read straight from the sample data: no index in it wraps, ends
// playback or lies in a loop-edge fade, so every frame k is
//
//     x = float(k)·rate + x0, i = trunc(x), frac = x − float(i),
//     grain[k] = (frac·data[i + 1 − shift] + (1 − frac)·data[i − shift])·envelope[k]
//
// in single precision, the same steps as a frame read one at a time. `shift` moves
// reads that have wrapped past the loop's end back into it.
struct StraightRead {
    const float* data;
    std::uint32_t dataFrames;   // every index read lies below this
    std::int32_t shift;
    float x0;
    float rate;
    const float* envelope;
    float* grain;
};

// Frames [begin, end) of the grain; x stays within [0, 2^31) there.          // RT
void readStraight(const StraightRead& read, std::uint32_t begin, std::uint32_t end);

} // namespace quorvel
