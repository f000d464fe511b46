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

// The loop-edge fade as a read applies it to sample j (an index after the shift):
// weighted by window[j − start] when j − start < head, else by window[stop − 1 − j]
// when stop − 1 − j < tail (both differences taken modulo 2^32), else unweighted, the
// product rounded to single once.
struct ReadFade {
    const float* window;
    std::uint32_t start;
    std::uint32_t stop;
    std::uint32_t head;
    std::uint32_t tail;
};

// The same frames as readStraight, from samples faded at the play region's edges:
//
//     grain[k] = (frac·faded(i + 1 − shift) + (1 − frac)·faded(i − shift))·envelope[k]
//
// where the two indices, unlike readStraight's, may lie in a fade.           // RT
void readFadedStraight(const StraightRead& read, const ReadFade& fade, std::uint32_t begin, std::uint32_t end);

} // namespace quorvel
