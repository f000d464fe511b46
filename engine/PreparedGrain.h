#pragma once

#include "engine/GrainBuildJob.h"
#include "engine/GrainSource.h"
#include "engine/WholeGrainBuilder.h"
#include "spectral/FrequencyShifter.h"

#include <cstdint>

namespace quorvel {

// The spectral effect's settings a grain is built with.
using SpectralSettings = FrequencyShifter::Settings;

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
// then, as it would have been.
//
// A grain whose spectral spread draws random numbers draws them from the stream all
// engines of the instance share, in render order. It is built ahead from a copy of the
// stream moved on to where the shared one will be when the grain starts, as the
// instance reckons it (RandomDrawReckoning.h), and taken only if the shared stream is
// exactly there; the shared stream then skips the words the grain drew elsewhere.
//
// With a pool of workers (GrainBuildPool.h) the grain is handed to the pool as soon as
// it is described, and the engine's own moment to build it becomes the moment it
// takes the job back if no worker has started it. A grain a worker is still building
// when it starts is built by the engine itself; the worker finishes into the
// prepared buffer, which the engine uses again only once it is done.
//
// Rendering offline, where slices follow each other at once and a worker has only the
// time the render thread spends elsewhere, the grains after it are described too, up
// to kMaxGrains, when nothing scatters where they start: one job builds them all, and
// each is taken in turn as its start comes, again only if every input holds (the phase
// it starts from being the one the grain before it left).
struct PreparedGrain {
    static constexpr std::uint32_t kMaxGrains = GrainBuildJob::kMaxGrains;
    bool active = false;
    bool built = false;            // every one of the `count` grains
    GrainSource source;            // its x0 is each grain's
    std::uint32_t count = 1;
    std::uint32_t taken = 0;       // of them started so far
    float x0[kMaxGrains] = {};
    bool plains[kMaxGrains] = {};
    std::uint32_t length = 0;
    ModulatorControls controls;
    bool spectral = false;
    SpectralSettings settings;
    float startPhase = 0.0f;
    bool reckoned = false;            // where the stream will be is known
    std::uint64_t startPoint = 0;     // the stream's words drawn when it is to start
    std::uint32_t scatterWords = 0;   // drawn at its start before its spread
    std::uint32_t spreadWords = 0;    // its spread's words
    float endPhases[kMaxGrains] = {};
    int envelopeSlot = -1;        // pinned while active
    float* buffers[kMaxGrains] = {};   // the engine's
    std::int64_t buildAt = 0;     // frames from the current block's first frame
    bool submitted = false;       // handed to the pool as the engine's job
    bool abandoned = false;       // a worker still builds into `buffer`
    int abandonedSlot = -1;       // the envelope it reads, pinned until it is done
};

} // namespace quorvel
