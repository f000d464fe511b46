#pragma once

// The events a music device receives for its coming render calls (MIDI messages, note
// starts and stops, parameter sets scheduled for a frame), queued by the music-device
// calls with the frame they are due at and performed by the render when it reaches
// that frame. Any number of threads may push; only the render thread looks and pops
// (or, while nothing renders, the control thread clears). Fixed capacity, made at
// construction: pushing and popping never allocate and never block.

#include "platform/au/AudioUnitTypes.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace quorvel {

struct SynthEvent {
    enum Kind : UInt8 { kMIDI, kStartNote, kStopNote, kParameter };
    Kind kind = kMIDI;
    UInt8 status = 0;
    UInt8 data1 = 0;
    UInt8 data2 = 0;
    MusicDeviceGroupID group = 0;
    NoteInstanceID noteID = 0;
    Float32 pitch = 0.0f;
    Float32 velocity = 0.0f;
    // kParameter: the value for a parameter of an element.
    AudioUnitScope scope = 0;
    AudioUnitElement element = 0;
    AudioUnitParameterID parameter = 0;
    AudioUnitParameterValue value = 0.0f;
    // The frame the event is performed on, counted like the instrument's render calls:
    // the frames rendered before the call it was sent for plus its offset in that call.
    UInt64 dueFrame = 0;
};

class SynthEventQueue {
public:
    // Room for far more than a slice's worth: a host's stop is 16 × 3 controllers, a
    // chord generator sends hundreds of notes.
    static constexpr std::size_t kDefaultCapacity = 8192;

    // Capacity is rounded up to a power of two. // CT
    explicit SynthEventQueue(std::size_t capacity = kDefaultCapacity);
    SynthEventQueue(const SynthEventQueue&) = delete;
    SynthEventQueue& operator=(const SynthEventQueue&) = delete;

    // False when the queue is full. // RT (any thread)
    bool Push(const SynthEvent& event);
    // False when nothing is queued. // RT (the one consumer)
    bool Pop(SynthEvent& event);
    // The event `ahead` places behind the one Pop would answer, left in the queue;
    // null when fewer are queued. // RT (the one consumer)
    const SynthEvent* Peek(std::size_t ahead = 0) const;
    // Drops every queued event. // OFF, or RT (the one consumer)
    void Clear();
    // Where the next event pushed will go: events pushed before this call lie below
    // it. // any thread
    std::size_t Mark() const { return enqueuePosition_.load(std::memory_order_acquire); }
    // Drops the queued events that were pushed before `mark`. // RT (the one consumer)
    void DropBefore(std::size_t mark);
    std::size_t Capacity() const { return mask_ + 1; }  // CT RT

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        SynthEvent event;
    };

    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_;
    alignas(64) std::atomic<std::size_t> enqueuePosition_{0};
    alignas(64) std::atomic<std::size_t> dequeuePosition_{0};
};

}
