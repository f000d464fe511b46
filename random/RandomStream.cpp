/*
 * Fills the state from a seed and renews all of it in place once next() has used it up.
 */
#include "RandomStream.h"

namespace quorvel {

void RandomStream::seed(unsigned long s)
{
    state_[0] = static_cast<std::uint32_t>(s);
    for (int i = 1; i < kStateSize; ++i) {
        const std::uint32_t e = state_[i - 1];
        state_[i] = 1812433253u * (e ^ (e >> 30)) + static_cast<std::uint32_t>(i);
    }
    // Marks the block as used up, so the next draw regenerates before any seed word is output.
    p_ = kStateSize;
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
    // From here s[i + m - n] is a word already renewed in this pass, so the ascending order
    // matters.
    for (; i < n - 1; ++i)
        s[i] = s[i + m - n] ^ twist(s[i], s[i + 1]);
    s[n - 1] = s[m - 1] ^ twist(s[n - 1], s[0]);
    p_ = 0;
}

} // namespace quorvel
