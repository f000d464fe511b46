#pragma once

#include "engine/GrainSource.h"
#include "engine/WholeGrainBuilder.h"
#include "spectral/FrequencyShifter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quorvel {

// One grain to be built whole by a worker of a GrainBuildPool: everything it reads,
// copied or pinned by its owner, and where it goes.
//
// The owner (an engine, on the render thread) writes the inputs while the job is idle
// and hands it over by submitting it; from then on `state` decides who has it. The
// owner takes it back unstarted (queued → idle) or a worker starts it (queued →
// running) and finishes it (running → done), after which the owner reads the result
// and makes it idle again. A running job is never waited for on the render thread:
// its owner builds the grain itself and leaves the job to finish into its own buffer.
struct GrainBuildJob {
    enum State : int { kIdle, kQueued, kRunning, kDone };
    std::atomic<int> state{kIdle};

    // Inputs. The source's fade reads `fadeWindow`, a copy, and its envelope stays
    // pinned by the owner until the job is idle again.
    GrainSource source;
    bool plain = false;
    std::uint32_t length = 0;
    ModulatorControls controls;
    float startPhase = 0.0f;
    bool spectral = false;
    FrequencyShifter::Settings settings;
    float* buffer = nullptr;          // the owner's, `length` floats
    std::uint32_t floatMode = 0;      // the submitting thread's rounding and flush modes
    std::unique_ptr<float[]> fadeWindow{new float[LoopEdgeFade::kWholeRegionLimit]()};

    // Result, once done: the grain is in `buffer`, and the modulator's phase after it.
    float endPhase = 0.0f;
};

} // namespace quorvel
