#pragma once

#include "host/common/MidiMessage.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace quorvel {

// MIDI from the computer keyboard on its way to the process callback: one producer
// (the window's thread), one consumer (the process callback), fixed size, no locks.
class KeyboardQueue {
public:
    static constexpr std::size_t kCapacity = 256;

    // False when the queue is full; the message is dropped then.       // CT
    bool push(const MidiMessage& message) noexcept
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity)
            return false;
        slots_[tail % kCapacity] = message;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The oldest message, if any.                                       // RT
    bool pop(MidiMessage& message) noexcept
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        message = slots_[head % kCapacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<MidiMessage, kCapacity> slots_{};
    std::atomic<std::size_t> head_{0};  // next to read, written by the consumer
    std::atomic<std::size_t> tail_{0};  // next to write, written by the producer
};

} // namespace quorvel
