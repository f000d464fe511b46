#include "engine/RandomDrawReckoning.h"

#include <algorithm>

namespace quorvel {
namespace {

// Starts at first, first + interval, … that come before `end`.
std::uint64_t startsBefore(std::int64_t first, std::uint32_t interval, std::int64_t end)
{
    if (first >= end)
        return 0;
    const std::uint64_t span = static_cast<std::uint64_t>(end - first);
    return (span + interval - 1) / interval;
}

} // namespace

std::uint64_t wordsBeforeGrainStart(std::span<const EngineDraws> engines, std::size_t target, std::int64_t start,
                                    PieceLengths pieces)
{
    const std::int64_t current = pieces.current;
    const std::int64_t assumed = std::max<std::uint32_t>(1, pieces.assumed);
    // The piece the grain starts in, and where that piece begins and ends.
    std::int64_t pieceBegin = 0;
    std::int64_t pieceEnd = current;
    if (start >= current) {
        const std::int64_t later = (start - current) / assumed;
        pieceBegin = current + later * assumed;
        pieceEnd = pieceBegin + assumed;
    }
    // An engine before the target renders that piece whole before it, one after it
    // only the pieces before it; the target itself draws for its earlier grains.
    std::uint64_t words = 0;
    for (std::size_t i = 0; i < engines.size(); ++i) {
        const EngineDraws& e = engines[i];
        if (e.wordsPerStart == 0)
            continue;
        const std::int64_t end = i < target ? pieceEnd : i > target ? pieceBegin : start;
        words += startsBefore(e.nextStart, std::max<std::uint32_t>(1, e.interval), end) * e.wordsPerStart;
    }
    return words;
}

} // namespace quorvel
