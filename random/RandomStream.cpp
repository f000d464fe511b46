/*
 * Keeps the Mersenne Twister's state block, read index and count of regenerated blocks in step, so
 * a stream can be copied or moved to a later word without tempering the words between. Seeding
 * parks the index at the end of the block, which makes the first draw or advance regenerate.
 */
#include "RandomStream.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

void RandomStream::seed(unsigned long s)
{
    state_[0] = static_cast<std::uint32_t>(s);
    for (int i = 1; i < kStateSize; ++i) {
        const std::uint32_t e = state_[i - 1];
        state_[i] = 1812433253u * (e ^ (e >> 30)) + static_cast<std::uint32_t>(i);
    }
    p_ = kStateSize;
    regenerations_ = 0;
}

void RandomStream::copyFrom(const RandomStream& other)
{
    if (&other == this)
        return;
    std::copy(std::begin(other.state_), std::end(other.state_), state_);
    p_ = other.p_;
    regenerations_ = other.regenerations_;
}

void RandomStream::advance(std::uint64_t words)
{
    // Within the words regenerated already, only the index moves; every further
    // block of kStateSize words costs one regeneration.
    while (words > 0) {
        if (p_ >= kStateSize)
            regenerate();
        // From index 600, an advance of 700 takes 24, 624 and then 52 words. Ending exactly on a
        // block boundary leaves the regeneration to the next call.
        const std::uint64_t left = static_cast<std::uint64_t>(kStateSize - p_);
        const std::uint64_t step = words < left ? words : left;
        p_ += static_cast<int>(step);
        words -= step;
    }
}

bool RandomStream::advanceTo(std::uint64_t count)
{
    const std::uint64_t now = drawn();
    if (count < now)
        return false;
    advance(count - now);
    return true;
}

void RandomStream::regenerate()
{
    constexpr int n = kStateSize;
    constexpr int m = 397;
    constexpr std::uint32_t matrix = 0x9908B0DFu;
    constexpr std::uint32_t upper = 0x80000000u;
    constexpr std::uint32_t lower = 0x7FFFFFFFu;
    auto twist = [](std::uint32_t u, std::uint32_t v) {
        const std::uint32_t y = (u & upper) | (v & lower);
        return (y >> 1) ^ ((v & 1u) ? matrix : 0u);
    };
    std::uint32_t* s = state_;
    int i = 0;
    for (; i < n - m; ++i)
        s[i] = s[i + m] ^ twist(s[i], s[i + 1]);
    // From here the partner word is one this pass has already rewritten, so the update must run in
    // place and in ascending order.
    for (; i < n - 1; ++i)
        s[i] = s[i + m - n] ^ twist(s[i], s[i + 1]);
    s[n - 1] = s[m - 1] ^ twist(s[n - 1], s[0]);
    p_ = 0;
    ++regenerations_;
}

} // namespace quorvel
