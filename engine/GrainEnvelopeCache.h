#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel {

// The grain envelopes of one instrument instance, shared read-only by all its engines:
// one per (length, type), in a fixed number of slots of `capacity` floats each.
//
// The control side (the instrument's envelope builder) builds an envelope as soon as a
// control change asks for it (prepare), so the render thread normally only looks it up; an envelope the render
// thread asks for that is not there yet is built once, into a free slot, and then
// shared by every engine that needs it. An engine pins the slot it plays from, so no
// envelope changes under it; a build only ever takes a slot nobody pins, the least
// recently used one first. With more slots than engines plus one build in progress a
// free slot always exists.
//
// The bytes are those of buildGrainEnvelope for the same length and type.
class GrainEnvelopeCache {
public:
    static constexpr int kNoSlot = -1;
    static constexpr std::uint32_t kMaxSlots = 64;

    // `slots` is cut to 1 .. kMaxSlots.                                       // CT
    GrainEnvelopeCache(std::uint32_t capacity, std::uint32_t slots);
    ~GrainEnvelopeCache();                                                    // OFF
    GrainEnvelopeCache(const GrainEnvelopeCache&) = delete;
    GrainEnvelopeCache& operator=(const GrainEnvelopeCache&) = delete;

    // Builds the envelope unless it is held already. Lengths above the capacity are
    // taken at the capacity. Answers false when no slot was free.              // CT
    bool prepare(std::uint32_t length, float type);
    // The same, and the slot holding the envelope stays pinned until release;
    // kNoSlot when no slot was free.                                           // CT
    int preparePinned(std::uint32_t length, float type);

    // The slot holding the envelope, pinned until release, if it is held; never
    // builds. kNoSlot otherwise.                                               // RT
    int acquireHeld(std::uint32_t length, float type);

    // The slot holding the envelope, pinned until release; built here when it is not
    // held yet. kNoSlot only when every slot is pinned.                        // RT
    int acquire(std::uint32_t length, float type);
    void release(int slot);                                                   // RT
    // One more pin on a slot the caller already pins (kNoSlot: nothing).       // RT
    void retain(int slot);

    const float* data(int slot) const { return slots_[slot].data.get(); }    // RT
    // `capacity` zeros: the envelope of an engine that has not asked for one.   // RT
    const float* zeros() const { return zeros_.get(); }

    std::uint32_t capacity() const { return capacity_; }                     // CT RT
    std::uint32_t slotCount() const { return slotCount_; }                   // CT RT
    // How many envelopes each side has built so far.                         // CT RT
    std::uint64_t controlBuilds() const { return controlBuilds_.load(std::memory_order_relaxed); }
    std::uint64_t renderBuilds() const { return renderBuilds_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::unique_ptr<float[]> data;
        std::atomic<std::uint64_t> key;
        std::atomic<std::uint32_t> pins{0};
        std::atomic<std::uint64_t> lastUse{0};
    };

    std::uint64_t keyOf(std::uint32_t& length, float& type) const;
    int find(std::uint64_t key, bool pin);
    int claim();
    void build(int slot, std::uint32_t length, float type, float* scratch, std::uint64_t key);
    void touch(int slot);

    std::uint32_t capacity_;
    std::uint32_t slotCount_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<float[]> zeros_;
    std::unique_ptr<float[]> controlScratch_;
    std::unique_ptr<float[]> renderScratch_;
    std::mutex controlMutex_;   // control threads only: one prepare at a time
    std::atomic<std::uint64_t> clock_{0};
    std::atomic<std::uint64_t> controlBuilds_{0};
    std::atomic<std::uint64_t> renderBuilds_{0};
};

} // namespace quorvel
