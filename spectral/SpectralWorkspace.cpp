/*
 * Sizes the transform and its scratch arrays together: per-bin arrays get half the transform size,
 * while randomWords gets the full size because each bin draws two words.
 */
#include "spectral/SpectralWorkspace.h"

namespace quorvel {

void SpectralWorkspace::allocate(std::uint32_t count, std::uint32_t log2Size)
{
    if (count == 0) {
        fft.allocate(0);
        allocatedCount_ = 0;
        return;
    }
    const std::uint32_t size = std::uint32_t{1} << log2Size;
    const std::uint32_t half = size / 2;
    fft.allocate(log2Size);
    magnitudes.assign(half, 0.0f);
    workPhases.assign(half, 0.0f);
    shiftedMagnitudes.assign(half, 0.0f);
    gaussians.assign(half, 0.0f);
    randomWords.assign(size, 0u);
    shiftSources.assign(half, 0);
    allocatedCount_ = count;
}

} // namespace quorvel
