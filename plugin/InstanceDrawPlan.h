#pragma once

// Where the instance's random stream will be at a grain start: the engines of every
// voice the framework renders, in the order it renders them (each voice left engine
// then right), reckoned piece by piece (RandomDrawReckoning.h). The current slice's
// length and the host's call length, assumed for the pieces after it, are handed over
// as each slice begins.
//
// Whether the instance begins every engine's piece before any renders (with workers)
// or each voice begins and renders its own in turn, an engine draws for the grains of
// a piece when it begins it, in render order; only its count of frames to the next
// start moves on to the next piece when it renders. A note started in this slice whose
// engines have not taken its controls yet leaves the answer unknown (more than
// kMaxWordsAhead): its grains' draws are not known before it has.

#include "engine/RandomDrawReckoning.h"

#include <cstdint>

namespace quorvel {

class AUInstrumentBase;

class InstanceDrawPlan final : public RandomDrawPlan {
public:
    // The voices of `instrument` are its TestNotes; it must outlive the plan. // OFF
    explicit InstanceDrawPlan(AUInstrumentBase& instrument) : instrument_(instrument) {}

    // The slice about to render from the framework's sample clock `start`, and the
    // host's call it is part of.                                              // RT
    void beginSlice(std::uint32_t frames, std::uint32_t callFrames, std::uint64_t start);

    // RandomDrawPlan: an engine that is not among the voices rendering now is
    // answered as if it drew alone.                                          // RT
    std::uint64_t wordsBeforeGrainStart(const QuorvelCore& engine, std::int64_t start) const override;

    // The voices render at most this many engines.
    static constexpr std::uint32_t kMaxEngines = 64;
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

private:
    AUInstrumentBase& instrument_;
    PieceLengths pieces_;
    std::uint64_t sliceStart_ = 0;
};

} // namespace quorvel
