#pragma once

#include "random/MTRand.h"

namespace quorvel {

// Standard-normal samples by Box–Muller from two uniform draws of the given stream.
// Only the cosine branch is used, so every sample costs exactly two 32-bit outputs.
// A first draw of exactly 0 (once in 2^32) gives an infinite sample; callers that
// cannot take that say so where they draw.
class gaussianRndGen {
public:
    explicit gaussianRndGen(RandomStream& stream) : uniform(stream) {}   // CT

    double generateRndSample();    // RT

    double lastFirstDraw() const { return u1; }
    double lastSecondDraw() const { return u2; }

private:
    MTRand uniform;
    double u1 = 0.0;
    double u2 = 0.0;
};

} // namespace quorvel
