#pragma once

#include <cstdint>

namespace quorvel {

// MT19937, the 32-bit Mersenne Twister, as in the reference implementation.
//
// Every generator object draws from one shared stream, so the numbers an engine gets
// depend on how its draws interleave with everybody else's. The stream is kept per
// thread: all draws of an instrument happen on its render thread, where they form the
// one deterministic sequence, while two instances rendered on two threads never race.
// A thread's stream is seeded with 5489 the first time that thread constructs a
// generator or draws from one, and is never reseeded behind its back.
class MTRand_int32 {
public:
    static constexpr int kStateSize = 624;
    static constexpr unsigned long kDefaultSeed = 5489;

    MTRand_int32();      // CT/RT: seeds the calling thread's stream on its first use
    virtual ~MTRand_int32() = default;

    // Reference init_genrand: reseeds the calling thread's stream.
    void seed(unsigned long s);

    // The next tempered 32-bit output of the calling thread's stream.    // RT
    unsigned long operator()() { return next(); }

    static std::uint32_t next()
    {
        Stream& st = stream();
        if (st.p >= kStateSize) {
            if (!st.init)
                seedStream(st, kDefaultSeed);
            genState(st);
        }
        std::uint32_t y = st.state[st.p++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

private:
    struct Stream {
        std::uint32_t state[kStateSize];
        int p = kStateSize;
        bool init = false;
    };

    static Stream& stream()
    {
        static thread_local Stream s;
        return s;
    }

    static void seedStream(Stream& st, unsigned long s);
    static void genState(Stream& st);
};

// The same stream as doubles in [0, 1): output × 2^-32. Exactly 0.0 is possible,
// 1.0 never is.
class MTRand : public MTRand_int32 {
public:
    double operator()() { return static_cast<double>(next()) * (1.0 / 4294967296.0); } // RT
};

} // namespace quorvel
