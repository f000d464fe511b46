#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

// Hands finished, immutable values from the control thread to the render thread
// without ever blocking or allocating on the render thread, and without freeing a
// value the render thread may still read.
//
// The control thread publishes a complete value; the render thread takes the newest
// one at the start of a slice and uses it until it takes another. A value is freed on
// the control thread once the render thread has moved past it (it reports the
// sequence number it holds), or at once if it was replaced before the render thread
// ever took it.
template <typename T>
class RealtimeHandover {
public:
    RealtimeHandover() = default;
    ~RealtimeHandover()
    {
        for (Entry* e : retired)
            delete e;
    }
    RealtimeHandover(const RealtimeHandover&) = delete;
    RealtimeHandover& operator=(const RealtimeHandover&) = delete;

    // Makes `value` the one the render thread takes next.                       // CT
    void publish(std::unique_ptr<T> value)
    {
        Entry* entry = new Entry{std::move(value), ++lastSequence};
        retired.push_back(entry);
        if (Entry* unseen = pending.exchange(entry, std::memory_order_acq_rel)) {
            // Replaced before the render thread took it: nobody ever saw it.
            std::erase(retired, unseen);
            delete unseen;
        }
        collect();
    }

    // The newest published value, or null before the first publish. Call once at
    // the start of a slice; the pointer stays valid until the next call, and the one
    // it replaces until releasePrevious() (at the latest the next call), so that
    // what still reads it can finish.                                           // RT
    const T* takeForRender()
    {
        if (Entry* entry = pending.exchange(nullptr, std::memory_order_acq_rel)) {
            replacedSequence = current ? current->sequence : entry->sequence;
            current = entry;
            keepingPrevious = true;
            publishHeld();
        } else {
            releasePrevious();
        }
        return current ? current->value.get() : nullptr;
    }

    // Nothing reads the value the last take replaced any more.                 // RT
    void releasePrevious()
    {
        if (!keepingPrevious)
            return;
        keepingPrevious = false;
        publishHeld();
    }

    // Keeps the value the last take replaced, and every later one, alive until
    // unpin(), however many takes and releases follow: for readers beside the
    // render thread that it does not wait for.                                 // RT
    void pinReplaced()
    {
        if (keepingPrevious && pinned == 0)
            pinned = replacedSequence;
    }
    void unpin()                                                               // RT
    {
        pinned = 0;
        if (current)
            publishHeld();
    }

    // Drops the published value the render thread has not taken yet, if any: it
    // keeps what it holds until the next publish.                              // CT
    void withdrawUnseen()
    {
        if (Entry* unseen = pending.exchange(nullptr, std::memory_order_acq_rel)) {
            std::erase(retired, unseen);
            delete unseen;
        }
    }

    // True when a published value waits for the render thread.             // RT/CT
    bool hasPending() const { return pending.load(std::memory_order_acquire) != nullptr; }

    // Frees every value the render thread has moved past.                       // CT
    void collect()
    {
        const std::uint64_t inUse = held.load(std::memory_order_acquire);
        std::vector<Entry*> keep;
        for (Entry* e : retired) {
            if (e->sequence < inUse)
                delete e;
            else
                keep.push_back(e);
        }
        retired.swap(keep);
    }

    // While nothing renders: the newest value, taken as the render thread would. // OFF
    const T* takeWhileIdle()
    {
        const T* value = takeForRender();
        collect();
        return value;
    }

private:
    // Every value from the oldest one still read on.
    void publishHeld()
    {
        std::uint64_t oldest = keepingPrevious ? replacedSequence : current->sequence;
        if (pinned != 0)
            oldest = std::min(oldest, pinned);
        held.store(oldest, std::memory_order_release);
    }

    struct Entry {
        std::unique_ptr<T> value;
        std::uint64_t sequence;
    };

    std::atomic<Entry*> pending{nullptr};
    std::atomic<std::uint64_t> held{0};
    Entry* current = nullptr;              // render thread only
    bool keepingPrevious = false;          // render thread only: the one before is held too
    std::uint64_t replacedSequence = 0;    // render thread only: the one before
    std::uint64_t pinned = 0;              // render thread only: pinned from this one on, or 0
    std::uint64_t lastSequence = 0;        // control thread only
    std::vector<Entry*> retired;           // control thread only: every live entry
};

} // namespace quorvel
