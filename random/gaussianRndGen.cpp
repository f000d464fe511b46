/*
 * Draws the radius input first, then the angle; swapping them changes the samples.
 */
#include "gaussianRndGen.h"

#include <cmath>

namespace quorvel {

double gaussianRndGen::generateRndSample()
{
    u1 = uniform();
    u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(u2 * 6.283185307179586);
}

} // namespace quorvel
