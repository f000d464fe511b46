#pragma once

#include "host/render/EventSchedule.h"

#include <cstddef>
#include <cstdint>

namespace quorvel {

// One render slice: the frames [start, start + frames) and the events that fall in it,
// delivered just before it renders, each with its frame's offset into the slice.
struct Slice {
    std::uint64_t start = 0;
    std::uint32_t frames = 0;
    std::size_t firstEvent = 0;  // index into the schedule's events
    std::size_t eventCount = 0;

    friend bool operator==(const Slice&, const Slice&) = default;
};

// Walks the render from frame 0 in slices on a fixed grid of `block` frames; the
// instrument plays each event of a slice at its frame.
//
// The end of the render may be decided while rendering (the default length), so each
// call names the end frame that must not be passed. Events at or beyond the end frame
// of the last slice are never delivered.
class SliceCursor {
public:
    SliceCursor(const EventSchedule& schedule, std::uint32_t block);  // CT

    std::uint64_t position() const { return position_; }             // CT
    // The next slice, ending no later than `endFrame`; a slice of 0 frames (and no
    // events) once the position has reached it.                       // CT
    Slice next(std::uint64_t endFrame);

private:
    const EventSchedule& schedule_;
    std::uint32_t block_;
    std::uint64_t position_ = 0;
    std::size_t nextEvent_ = 0;
};

} // namespace quorvel
