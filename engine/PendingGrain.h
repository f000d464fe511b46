#pragma once

#include "engine/GrainSource.h"

#include <cstdint>

namespace quorvel {

// A grain that has started but is not yet wholly in the output ring.
//
// A grain is worked off as the output reaches it rather than all in the slice it
// starts in: its frames are read into `buffer` when they are first needed, added into
// the ring just before the ring hands them out, and, with the ring modulator's phase
// running at depth 0, run through the phase recursion at a steady pace, grain after
// grain. Every frame comes out as if the whole grain had been built at its start.
//
// Frames [0, filled) and [filledBack, length) are in the buffer (a reversed grain
// enters the ring last frame first, so it is read from both ends), [0, mixed) in the
// ring (counted from its last frame when reversed) and [0, chained) through the phase
// recursion; a grain is done when the last two reach its length (a cleared ring counts
// its frames as mixed).
struct PendingGrain {
    GrainSource source;
    bool plain = false;             // source.readsPlainData(length)
    float* buffer = nullptr;        // the engine's, one per pending grain
    int envelopeSlot = -1;          // pinned while frames remain to be read, or none
    std::uint32_t length = 0;
    float gain = 0.0f;
    bool reversed = false;          // added last frame first
    std::uint32_t ringStart = 0;    // the ring frame that receives its first frame
    std::int64_t startOffset = 0;   // from the current block's first frame to its first frame
    std::uint32_t filled = 0;
    std::uint32_t filledBack = 0;
    std::uint32_t mixed = 0;
    std::uint32_t chained = 0;
    // The ring modulation its frames get as they enter the ring, [0, modulated) done
    // (counted like `mixed`): none at depth 0, one sine for a phase that stands still,
    // or the sine of every frame's phase, applied by the recursion as it passes them.
    enum class Modulation { none, fixedSine, perFrame };
    Modulation modulation = Modulation::none;
    std::uint32_t modulated = 0;
    float depth = 0.0f;
    float dry = 1.0f;
    float sine = 0.0f;
    // The phase steps of its frames (ModulatorSteps without the grain).
    double q = 0.0;
    double steady = 0.0;
    double follow = 0.0;
    double omega = 0.0;

    bool wholeRead() const { return filled >= filledBack; }
    bool done() const { return mixed == length && chained == length; }
};

} // namespace quorvel
