#pragma once

#include <cstdint>

namespace quorvel {

// A loop region of the sample in frames, stop exclusive, as the instrument takes it.
struct LoopRange {
    std::uint32_t start = 0;
    std::uint32_t stop = 0;
};

} // namespace quorvel
