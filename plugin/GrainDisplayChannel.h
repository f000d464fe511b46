#pragma once

// How the grain snapshot leaves the render thread: a triple buffer with one writer
// (the render) and readers on control threads. The writer never waits, allocates or
// calls the system; a reader gets the latest snapshot published, whole.
//
// Nothing is computed while nobody looks: every read asks for snapshots for the next
// half second of audio, and the render fills them only while it has been asked. Nor
// more often than a display can show: a snapshot at most every sixtieth of a second of
// audio (every other 512-frame slice at 44.1 kHz, one in twelve of 64 frames), still
// faster than the editor draws (40 Hz) or the LV2 UI is sent (30 Hz).

#include "plugin/QuorvelGrainDisplay.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorvel {

class GrainDisplayChannel {
public:
    // How long, in seconds of audio, a read keeps the render publishing.
    static constexpr double kLeaseSeconds = 0.5;
    // The most snapshots a second of audio gets.
    static constexpr double kSnapshotsPerSecond = 60.0;

    // Whether a slice of `frames` at `rate` should publish.                  // RT
    bool wanted(std::uint32_t frames, double rate)
    {
        const std::uint32_t asked = requests_.load(std::memory_order_relaxed);
        if (asked != seenRequests_) {
            seenRequests_ = asked;
            // The first slice of a new lease publishes at once.
            if (leaseFrames_ == 0)
                framesSincePublish_ = kPublishNow;
            leaseFrames_ = static_cast<std::uint64_t>(rate * kLeaseSeconds);
        }
        if (leaseFrames_ == 0)
            return false;
        leaseFrames_ -= std::min<std::uint64_t>(leaseFrames_, frames);
        framesSincePublish_ = std::min(framesSincePublish_ + frames, kPublishNow);
        if (static_cast<double>(framesSincePublish_) * kSnapshotsPerSecond < rate)
            return false;
        framesSincePublish_ = 0;
        return true;
    }
    // The buffer to fill, then publish().                                    // RT
    QuorvelGrainDisplay& back() { return buffers_[back_]; }
    void publish()
    {
        buffers_[back_].sequence = ++published_;
        back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    // The latest snapshot into `out` (sequence 0 before the first), and asks for more.
    // False, changing nothing, while another reader is reading.               // CT
    bool read(QuorvelGrainDisplay& out)
    {
        requests_.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock<std::mutex> lock(readers_, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        if (middle_.load(std::memory_order_relaxed) & kFresh)
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        out = buffers_[front_];
        return true;
    }

private:
    static constexpr std::uint8_t kIndex = 3;
    static constexpr std::uint8_t kFresh = 4;

    std::array<QuorvelGrainDisplay, 3> buffers_{};
    std::atomic<std::uint8_t> middle_{1};
    std::uint8_t back_ = 0;   // the writer's
    std::uint8_t front_ = 2;  // the readers'
    std::uint32_t published_ = 0;
    std::atomic<std::uint32_t> requests_{0};
    std::uint32_t seenRequests_ = 0;
    std::uint64_t leaseFrames_ = 0;
    static constexpr std::uint64_t kPublishNow = std::uint64_t{1} << 40;
    std::uint64_t framesSincePublish_ = kPublishNow;
    std::mutex readers_;
};

} // namespace quorvel
