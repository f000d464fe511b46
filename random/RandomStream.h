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
//
// A grain built ahead of its start on another thread gets a copy of the stream moved
// on to the word its first draw will take (copyFrom, then advanceTo(drawn) there): it
// then draws the very bits it would have drawn from the shared stream at its start.
// The count of words drawn says where a stream is; it is kept by the regeneration, so
// next() does no more work than without it.
class RandomStream {
public:
    static constexpr int kStateSize = 624;
    static constexpr std::uint32_t kDefaultSeed = 5489;

    RandomStream() { seed(kDefaultSeed); }            // CT
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;

    // Reference init_genrand: the stream starts again from `s` (cut to 32 bits).  // CT
    void seed(unsigned long s);

    // Words drawn since the stream was last seeded.                               // RT
    std::uint64_t drawn() const
    {
        return regenerations_ * std::uint64_t{kStateSize} + static_cast<std::uint64_t>(p_) - kStateSize;
    }

    // This stream becomes a copy of `other`: same state, same count, the same words
    // from here on. Copies 2.5 KB and allocates nothing.                             // RT
    void copyFrom(const RandomStream& other);

    // Moves on by `words` words as if they had been drawn (without tempering them).  // RT OFF
    void advance(std::uint64_t words);
    // Moves on to `count` words drawn since seeding; a stream already past it stays
    // where it is and answers false.                                                 // RT OFF
    bool advanceTo(std::uint64_t count);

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
    // Regenerations since seeding: the first one comes with the first word, so
    // drawn() is regenerations × kStateSize + p_ − kStateSize.
    std::uint64_t regenerations_ = 0;
};

} // namespace quorvel
