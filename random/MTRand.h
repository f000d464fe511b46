#pragma once

#include "random/RandomStream.h"

#include <cstdint>

namespace quorvel {

// A generator drawing 32-bit words from a stream it is given (RandomStream.h). Any
// number of generators may share one stream; each draw moves that stream on, so the
// numbers one of them gets depend on how its draws interleave with the others'. The
// stream must outlive the generator.
class MTRand_int32 {
public:
    explicit MTRand_int32(RandomStream& stream) : stream_(&stream) {}   // CT
    virtual ~MTRand_int32() = default;

    // Reference init_genrand: reseeds the shared stream.                    // CT
    void seed(unsigned long s) { stream_->seed(s); }

    // The next tempered 32-bit output of the stream.                       // RT
    unsigned long operator()() { return stream_->next(); }

    RandomStream& stream() const { return *stream_; }                        // RT

protected:
    RandomStream* stream_;
};

// The same stream as doubles in [0, 1): output × 2^-32. Exactly 0.0 is possible,
// 1.0 never is.
class MTRand : public MTRand_int32 {
public:
    using MTRand_int32::MTRand_int32;
    double operator()() { return static_cast<double>(stream_->next()) * (1.0 / 4294967296.0); } // RT
};

} // namespace quorvel
