#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

class QuorvelCore;

// How many words the engines sharing one random stream draw before a given grain start.
//
// The engines of an instance draw from its one stream in render order: piece by piece
// of the host's render, engine by engine in the order they render, and each engine, as
// its block begins, starts every grain due in that piece (the scatter's Gaussian, two
// words, then the spectral spread's two words per bin of the grain's transform). While
// the controls hold and no note comes or goes, every engine's grain starts and its
// words per start are known, so the words drawn before any grain start are too. A grain
// built ahead of its start is handed a copy of the stream moved on that far; whether
// the reckoning held is checked when the grain starts (the stream's count of words
// drawn), so a guess that turns out wrong only costs building the grain then.

// A grain is built ahead from a copy of the stream only while the copy needs to move on
// by at most this many words (about two milliseconds of work); a plan that cannot tell
// answers more.
constexpr std::uint64_t kMaxWordsAhead = std::uint64_t{1} << 20;

// One engine as the reckoning sees it.
struct EngineDraws {
    // Frames from the start of the current piece to its next grain start. An engine
    // that has rendered the piece already counts from the piece's start too (its own
    // count runs from the next piece's start: add the current piece's length).
    std::int64_t nextStart = 0;
    std::uint32_t interval = 1;        // frames between its grain starts, at least 1
    std::uint32_t wordsPerStart = 0;   // 0 for an engine that starts no grains
};

// The current piece and the length assumed for every piece after it (the host's).
struct PieceLengths {
    std::uint32_t current = 0;
    std::uint32_t assumed = 0;
};

// The words `engines` (in render order) draw from now until engine `target` starts its
// grain due `start` frames from the start of the current piece: the draws of that
// grain itself not included, those of its grains before it included. Within the
// current piece the answer is exact; beyond it, it holds while every piece has the
// assumed length. `start` at or after the target's nextStart.                  // RT
std::uint64_t wordsBeforeGrainStart(std::span<const EngineDraws> engines, std::size_t target, std::int64_t start,
                                    PieceLengths pieces);

// What an engine asks its instance: the words the engines sharing its stream draw from
// now (while it starts its grains) until it starts its grain due `start` frames from
// the start of the block it renders, as wordsBeforeGrainStart reckons them. An engine
// that is given no plan reckons with itself alone.
class RandomDrawPlan {
public:
    virtual ~RandomDrawPlan() = default;
    virtual std::uint64_t wordsBeforeGrainStart(const QuorvelCore& engine, std::int64_t start) const = 0;   // RT
};

} // namespace quorvel
