#include "plugin/EnvelopeBuilder.h"

#include "plugin/ControlMapping.h"

#include <bit>

namespace quorvel {
namespace {

std::uint64_t pack(EnvelopeBuilder::Pair p)
{
    return (std::uint64_t{std::bit_cast<std::uint32_t>(p.grainSize)} << 32) |
           std::bit_cast<std::uint32_t>(p.envelopeType);
}

// `a` is `b` or later, on counters that wrap.
bool atLeast(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) >= 0; }

} // namespace

EnvelopeBuilder::~EnvelopeBuilder() { stop(); }

void EnvelopeBuilder::start(GrainEnvelopeCache& cache, double sampleRate, ReadPair read, void* context)
{
    stop();
    cache_ = &cache;
    sampleRate_ = sampleRate;
    read_ = read;
    context_ = context;
    buildOnce();
    stopping_.store(false, std::memory_order_relaxed);
    thread_ = std::thread([this] { run(); });
    running_.store(true, std::memory_order_release);
}

void EnvelopeBuilder::stop()
{
    if (thread_.joinable()) {
        stopping_.store(true, std::memory_order_release);
        // The increment wakes the thread as a request would; it then sees the stop.
        requested_.fetch_add(1, std::memory_order_acq_rel);
        requested_.notify_one();
        thread_.join();
    }
    running_.store(false, std::memory_order_release);
    // Nobody renders: whoever waits for a build stops waiting.
    built_.store(requested_.load(std::memory_order_acquire), std::memory_order_release);
    built_.notify_all();
    if (cache_ != nullptr)
        cache_->release(pinned_);
    pinned_ = GrainEnvelopeCache::kNoSlot;
    cache_ = nullptr;
}

void EnvelopeBuilder::request()
{
    requested_.fetch_add(1, std::memory_order_acq_rel);
    requested_.notify_one();
}

EnvelopeBuilder::Pair EnvelopeBuilder::builtPair() const
{
    const std::uint64_t bits = builtPair_.load(std::memory_order_acquire);
    return {std::bit_cast<float>(std::uint32_t(bits >> 32)), std::bit_cast<float>(std::uint32_t(bits))};
}

void EnvelopeBuilder::waitUntilBuilt(std::uint32_t request) const
{
    for (;;) {
        const std::uint32_t done = built_.load(std::memory_order_acquire);
        if (atLeast(done, request) || !running_.load(std::memory_order_acquire))
            return;
        built_.wait(done, std::memory_order_acquire);
    }
}

// The request count is read before the values: every set counted in it stored its
// value before its increment, so the values read include it.
void EnvelopeBuilder::buildOnce()
{
    const std::uint32_t request = requested_.load(std::memory_order_acquire);
    const Pair pair = read_(context_);
    if (const BuildHook hook = hook_.load(std::memory_order_acquire))
        hook(hookContext_.load(std::memory_order_acquire));
    const GrainEnvelopeKey key = grainEnvelopeFor(pair.grainSize, pair.envelopeType, sampleRate_);
    const int slot = cache_->preparePinned(key.length, key.type);
    builtPair_.store(pack(pair), std::memory_order_release);
    built_.store(request, std::memory_order_release);
    built_.notify_all();
    // A render thread about to take the envelope published before finds it gone if a
    // build takes its slot, and takes this newer one instead.
    cache_->release(pinned_);
    pinned_ = slot;
}

void EnvelopeBuilder::setBuildHook(BuildHook hook, void* context)
{
    hook_.store(nullptr, std::memory_order_release);
    hookContext_.store(context, std::memory_order_release);
    hook_.store(hook, std::memory_order_release);
}

void EnvelopeBuilder::run()
{
    for (;;) {
        const std::uint32_t seen = requested_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire))
            return;
        if (seen != built_.load(std::memory_order_relaxed)) {
            buildOnce();
            continue;
        }
        requested_.wait(seen, std::memory_order_acquire);
    }
}

} // namespace quorvel
