#include "GrainEnvelopeCache.h"

#include "engine/GrainEnvelope.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvel {
namespace {

// No real key has a length of 2^32 − 1 (a slot holds far fewer frames).
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
constexpr std::uint64_t kBuilding = kEmpty - 1;

} // namespace

GrainEnvelopeCache::GrainEnvelopeCache(std::uint32_t capacity, std::uint32_t slots)
    : capacity_(capacity), slotCount_(std::clamp<std::uint32_t>(slots, 1, kMaxSlots))
{
    const std::size_t size = std::max<std::size_t>(1, capacity);
    slots_ = std::make_unique<Slot[]>(slotCount_);
    for (std::uint32_t i = 0; i < slotCount_; ++i) {
        // Written whole by every build before its key is published.
        slots_[i].data = std::make_unique_for_overwrite<float[]>(size);
        slots_[i].key.store(kEmpty, std::memory_order_relaxed);
    }
    zeros_ = std::make_unique<float[]>(size);
    controlScratch_ = std::make_unique_for_overwrite<float[]>(size);
    renderScratch_ = std::make_unique_for_overwrite<float[]>(size);
}

GrainEnvelopeCache::~GrainEnvelopeCache() = default;

// The type as the envelope uses it (within [0, 1], NaN as 0.5, −0 as 0), so that types
// giving the same envelope share it.
std::uint64_t GrainEnvelopeCache::keyOf(std::uint32_t& length, float& type) const
{
    length = std::min(length, capacity_);
    type = std::isnan(type) ? 0.5f : std::clamp(type, 0.0f, 1.0f);
    if (type == 0.0f)
        type = 0.0f;
    return (std::uint64_t{length} << 32) | std::bit_cast<std::uint32_t>(type);
}

void GrainEnvelopeCache::touch(int slot)
{
    slots_[slot].lastUse.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A pin counts only if the key still matches after it was taken: a builder changes the
// key before it checks for pins, so one of the two always sees the other.
int GrainEnvelopeCache::find(std::uint64_t key, bool pin)
{
    for (std::uint32_t i = 0; i < slotCount_; ++i) {
        Slot& s = slots_[i];
        if (s.key.load(std::memory_order_acquire) != key)
            continue;
        if (!pin)
            return static_cast<int>(i);
        s.pins.fetch_add(1, std::memory_order_seq_cst);
        if (s.key.load(std::memory_order_seq_cst) == key)
            return static_cast<int>(i);
        s.pins.fetch_sub(1, std::memory_order_release);
    }
    return kNoSlot;
}

// Takes the least recently used slot that nobody pins or builds into, marking it as
// being built. kNoSlot when there is none.
int GrainEnvelopeCache::claim()
{
    std::uint64_t tried = 0;
    for (std::uint32_t attempt = 0; attempt < slotCount_; ++attempt) {
        int best = kNoSlot;
        std::uint64_t bestUse = 0;
        for (std::uint32_t i = 0; i < slotCount_; ++i) {
            const Slot& s = slots_[i];
            if ((tried >> i) & 1u)
                continue;
            if (s.pins.load(std::memory_order_relaxed) != 0 ||
                s.key.load(std::memory_order_relaxed) == kBuilding)
                continue;
            const std::uint64_t use = s.lastUse.load(std::memory_order_relaxed);
            if (best == kNoSlot || use < bestUse) {
                best = static_cast<int>(i);
                bestUse = use;
            }
        }
        if (best == kNoSlot)
            return kNoSlot;
        tried |= std::uint64_t{1} << best;
        Slot& s = slots_[best];
        std::uint64_t old = s.key.load(std::memory_order_relaxed);
        if (old == kBuilding || !s.key.compare_exchange_strong(old, kBuilding, std::memory_order_seq_cst))
            continue;
        if (s.pins.load(std::memory_order_seq_cst) != 0) {
            // Somebody found the old envelope just before the claim: it stays.
            s.key.store(old, std::memory_order_release);
            continue;
        }
        return best;
    }
    return kNoSlot;
}

void GrainEnvelopeCache::build(int slot, std::uint32_t length, float type, float* scratch, std::uint64_t key)
{
    buildGrainEnvelope(slots_[slot].data.get(), scratch, length, type);
    touch(slot);
    slots_[slot].key.store(key, std::memory_order_release);
}

bool GrainEnvelopeCache::prepare(std::uint32_t length, float type)
{
    const int slot = preparePinned(length, type);
    release(slot);
    return slot != kNoSlot;
}

int GrainEnvelopeCache::preparePinned(std::uint32_t length, float type)
{
    std::lock_guard<std::mutex> lock(controlMutex_);
    const std::uint64_t key = keyOf(length, type);
    if (const int held = find(key, true); held != kNoSlot) {
        touch(held);
        return held;
    }
    const int slot = claim();
    if (slot == kNoSlot)
        return kNoSlot;
    slots_[slot].pins.fetch_add(1, std::memory_order_relaxed);
    build(slot, length, type, controlScratch_.get(), key);
    controlBuilds_.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

int GrainEnvelopeCache::acquireHeld(std::uint32_t length, float type)
{
    const int held = find(keyOf(length, type), true);
    if (held != kNoSlot)
        touch(held);
    return held;
}

int GrainEnvelopeCache::acquire(std::uint32_t length, float type)
{
    const std::uint64_t key = keyOf(length, type);
    if (const int held = find(key, true); held != kNoSlot) {
        touch(held);
        return held;
    }
    const int slot = claim();
    if (slot == kNoSlot)
        return kNoSlot;
    // Pinned before the key is published, so no claim can take it from under us.
    slots_[slot].pins.fetch_add(1, std::memory_order_relaxed);
    build(slot, length, type, renderScratch_.get(), key);
    renderBuilds_.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

// The slot is pinned already, so no claim can be taking it.
void GrainEnvelopeCache::retain(int slot)
{
    if (slot != kNoSlot)
        slots_[slot].pins.fetch_add(1, std::memory_order_relaxed);
}

void GrainEnvelopeCache::release(int slot)
{
    if (slot != kNoSlot)
        slots_[slot].pins.fetch_sub(1, std::memory_order_release);
}

} // namespace quorvel
