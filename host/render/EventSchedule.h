#pragma once

#include "host/render/MidiEvent.h"

#include <cstdint>
#include <vector>

namespace quorvel {

struct ScheduledEvent {
    std::uint64_t frame = 0;
    MidiMessage message;

    friend bool operator==(const ScheduledEvent&, const ScheduledEvent&) = default;
};

// The events of one render on the frame grid, in delivery order.
//
// A time in seconds becomes the frame round(seconds * rate), halves away from zero;
// negative times are frame 0. Events on one frame are delivered note-offs first, then
// everything else, each group in the given order, so that a key struck again on the
// frame its previous note ends starts a new note instead of being cut off at once.
//
// A note whose off lands on the very frame of its own on (a zero-length note in a MIDI
// file, or a duration shorter than half a frame) would otherwise be ended before it
// starts and sound for ever; its off is moved to the next frame. Offs are paired with
// ons of the same channel and key first in, first out, in given order.
class EventSchedule {
public:
    // Times too far out to ever be rendered saturate here instead of overflowing.
    static constexpr std::uint64_t kNeverFrame = std::uint64_t(1) << 62;

    static std::uint64_t frameAt(double seconds, double rate);                          // CT

    EventSchedule() = default;
    EventSchedule(const std::vector<TimedMidiEvent>& given, double rate);               // CT

    const std::vector<ScheduledEvent>& events() const { return events_; }               // CT RT
    bool empty() const { return events_.empty(); }                                      // CT RT
    // The frame of the last event; 0 when there is none.                               // CT
    std::uint64_t lastFrame() const { return events_.empty() ? 0 : events_.back().frame; }

private:
    std::vector<ScheduledEvent> events_;
};

} // namespace quorvel
