#pragma once

#include <cstdint>

namespace quorvel {

// One MT19937 stream (the 32-bit Mersenne Twister, as in the reference implementation):
// 624 words of state and the index of the next word to temper.
//
// An instrument instance owns one stream and every engine and spectral processor of
// that instance draws from it, in render order, so one instance plays the same numbers
// whatever thread renders it and two instances never share state. A stream is seeded
// with 5489 when it is made and only reseeded on request.
class RandomStream {
public:
    static constexpr int kStateSize = 624;
    static constexpr std::uint32_t kDefaultSeed = 5489;

    RandomStream() { seed(kDefaultSeed); }            // CT
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;

    // Reference init_genrand: the stream starts again from `s` (cut to 32 bits).  // CT
    void seed(unsigned long s);

    // The next tempered 32-bit output.                                            // RT
    std::uint32_t next()
    {
        if (p_ >= kStateSize)
            regenerate();
        std::uint32_t y = state_[p_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

private:
    void regenerate();

    std::uint32_t state_[kStateSize];
    int p_ = kStateSize;
};

} // namespace quorvel
