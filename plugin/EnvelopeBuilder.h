#pragma once

// The envelope builder of one instrument instance: a thread of its own, made when the
// instance is initialised, that builds the grain envelope the Grain Size and Envelope
// Type values ask for into the instance's envelope cache. A parameter set only asks
// for a build (request, wait-free), so neither the thread that sets nor the render
// thread builds an envelope. The render thread takes each finished one at the start
// of a slice; while the host renders offline it waits for the one it needs.
//
// Its job is one step, buildOnce: read the two values as they stand, build their
// envelope (or find it built), publish it. The thread runs the step whenever a request
// came in since its last one, so a sweep of sets ends on the envelope of its last
// values and no queue of stale builds forms. The envelope last published stays pinned
// in the cache until a newer one is, so what the render thread is told about is
// always there to take.
//
// Threads: request from any thread; built, builtPair, waitUntilBuilt from the render
// thread (or any); start and stop while nothing renders.

#include "engine/GrainEnvelopeCache.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace quorvel {

class EnvelopeBuilder {
public:
    // The parameter values an envelope is built for.
    struct Pair {
        float grainSize = 0.0f;
        float envelopeType = 0.0f;
        bool operator==(const Pair&) const = default;
    };
    // Reads the values as they stand; called on the builder's thread.
    using ReadPair = Pair (*)(void* context);

    EnvelopeBuilder() = default;
    ~EnvelopeBuilder();  // OFF: stops the thread
    EnvelopeBuilder(const EnvelopeBuilder&) = delete;
    EnvelopeBuilder& operator=(const EnvelopeBuilder&) = delete;

    // Builds the envelope of the values now on the calling thread, then starts the
    // thread that builds every later one. Stops a builder that runs first. Throws
    // std::system_error when no thread can be made.                         // OFF
    void start(GrainEnvelopeCache& cache, double sampleRate, ReadPair read, void* context);
    // Joins the thread and unpins what it published.                       // OFF
    void stop();
    bool running() const { return thread_.joinable(); }                     // CT

    // Asks for the envelope of the values as they stand once this call returns:
    // one atomic increment and, when the builder sleeps, one wake-up.       // CT RT
    void request();
    // Requests so far, and the last request whose values have been built; both
    // count on from where they stand and wrap around.                       // CT RT
    std::uint32_t requested() const { return requested_.load(std::memory_order_acquire); }
    std::uint32_t built() const { return built_.load(std::memory_order_acquire); }
    // The values of the last build; read after built(), they are at least that new. // RT
    Pair builtPair() const;
    // Returns once every request up to `request` has been built (at once when the
    // builder is not running). Blocks: only for renders without a deadline.   // RT offline
    void waitUntilBuilt(std::uint32_t request) const;

    // The builder's job, run on the calling thread.                          // builder
    void buildOnce();

    // Called inside every build from now on, after the values are read and before
    // the envelope is made; null: none. For tests that hold a build in flight.  // CT
    using BuildHook = void (*)(void* context);
    void setBuildHook(BuildHook hook, void* context);

private:
    void run();

    GrainEnvelopeCache* cache_ = nullptr;
    double sampleRate_ = 0.0;
    ReadPair read_ = nullptr;
    void* context_ = nullptr;
    int pinned_ = GrainEnvelopeCache::kNoSlot;  // the slot of what was published last
    std::atomic<std::uint32_t> requested_{0};
    std::atomic<std::uint32_t> built_{0};
    std::atomic<std::uint64_t> builtPair_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<BuildHook> hook_{nullptr};
    std::atomic<void*> hookContext_{nullptr};
    std::thread thread_;
};

} // namespace quorvel
