#pragma once

#include "engine/GrainSource.h"
#include "random/RandomStream.h"
#include "engine/WholeGrainBuilder.h"
#include "spectral/FrequencyShifter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quorvel {

// Grains of one engine to be built whole by a worker of a GrainBuildPool, one after
// another: everything they read, copied or pinned by their owner, and where they go.
//
// The grains of one job share every input but where they start reading (`x0`), and
// each starts from the modulator's phase the one before it leaves, so the worker
// carries it from one to the next as the engine would.
//
// The owner (an engine, on the render thread) writes the inputs while the job is idle
// and hands it over by submitting it; from then on `state` decides who has it. The
// owner takes it back unstarted (queued → idle) or a worker starts it (queued →
// running) and finishes it (running → done), after which the owner reads the result
// and makes it idle again. A running job is never waited for without bound on a live
// render thread: its owner builds the grains itself and leaves the job to finish into
// buffers it no longer uses.
struct GrainBuildJob {
    enum State : int { kIdle, kQueued, kRunning, kDone };
    std::atomic<int> state{kIdle};

    static constexpr std::uint32_t kMaxGrains = 4;
    struct Grain {
        float x0 = 0.0f;
        bool plain = false;
        float* buffer = nullptr;   // the owner's, `length` floats
        std::uint64_t drawPoint = 0;   // the stream's words drawn when its spread draws
        float endPhase = 0.0f;     // result: the modulator's phase after it
    };

    // Inputs. The source's fade reads `fadeWindow`, a copy, and its envelope stays
    // pinned by the owner until the job is idle again.
    GrainSource source;            // its x0 is each grain's
    std::uint32_t count = 1;
    Grain grains[kMaxGrains];
    std::uint32_t length = 0;
    ModulatorControls controls;
    float startPhase = 0.0f;
    bool spectral = false;
    FrequencyShifter::Settings settings;
    // With the spread on, a copy of the instance's stream at the first grain's draw
    // point; each grain draws from it moved on to its own.
    bool spreads = false;
    RandomStream stream;
    std::uint32_t floatMode = 0;      // the submitting thread's rounding and flush modes
    std::unique_ptr<float[]> fadeWindow{new float[LoopEdgeFade::kWholeRegionLimit]()};

    // Result, once done: whether a worker thread built it (rather than the render
    // thread helping the workers).
    bool byWorker = false;

    float endPhase() const { return grains[count - 1].endPhase; }
};

} // namespace quorvel
