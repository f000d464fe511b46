#pragma once

#include "engine/GrainSource.h"

#include <cstdint>

namespace quorvel {

// The ring modulator's controls a grain is built with.
struct ModulatorControls {
    float depth = 0.0f;
    float smooth = 0.0f;
    float pitch = 0.0f;
};

// The spectral effect's settings a grain is built with.
struct SpectralSettings {
    float dryWet = 0.0f;
    float shiftBins = 0.0f;
    float clip = 0.0f;
    float spread = 0.0f;
};

// The next grain, built ahead of its start.
//
// A grain through the spectral effect, or a reversed one modulated by the phase of
// every frame, cannot be worked off as the output reaches it: its first output frame
// depends on all of it. Built in the slice it starts in, it costs that slice a whole
// grain, and the engines of a chord start theirs together. So when such a grain starts,
// the engine also builds the one after it from what that one will read and the phase
// it will start from if nothing changes, at a moment of its own between the two starts
// (the engines of an instance spread over that time). When the next grain starts, it
// is taken as built if every input still holds bit for bit; otherwise it is built
// then, as it would have been. Grains whose spectral effect draws random numbers are
// never built ahead: the draws must come in render order.
struct PreparedGrain {
    bool active = false;
    bool built = false;
    GrainSource source;
    bool plain = false;
    std::uint32_t length = 0;
    ModulatorControls controls;
    bool spectral = false;
    SpectralSettings settings;
    float startPhase = 0.0f;
    float endPhase = 0.0f;
    int envelopeSlot = -1;        // pinned while active
    float* buffer = nullptr;      // the engine's
    std::int64_t buildAt = 0;     // frames from the current block's first frame
};

} // namespace quorvel
