/*
 * Each call to next() first takes the events due at the current position, then ends the slice at
 * the nearest of grid line, next event and end frame.
 */
#include "host/render/SliceCursor.h"

#include <algorithm>

namespace quorvel {

SliceCursor::SliceCursor(const EventSchedule& schedule, std::uint32_t block)
    : schedule_(schedule), block_(std::max<std::uint32_t>(block, 1))
{
}

Slice SliceCursor::next(std::uint64_t endFrame)
{
    Slice slice;
    slice.start = position_;
    slice.firstEvent = nextEvent_;
    if (position_ >= endFrame)
        return slice;

    const auto& events = schedule_.events();
    while (nextEvent_ < events.size() && events[nextEvent_].frame <= position_)
        ++nextEvent_;
    slice.eventCount = nextEvent_ - slice.firstEvent;

    // With a block of 512 and position 700 the grid line is (1 + 1) * 512 = 1024.
    std::uint64_t end = (position_ / block_ + 1) * block_;
    if (nextEvent_ < events.size())
        end = std::min(end, events[nextEvent_].frame);
    end = std::min(end, endFrame);
    slice.frames = std::uint32_t(end - position_);
    position_ = end;
    return slice;
}

} // namespace quorvel
