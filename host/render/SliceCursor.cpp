/*
 * Cuts the render into slices by moving a frame position and an event index forward together.
 */
#include "host/render/SliceCursor.h"

#include <algorithm>

namespace quorvel {

// A block of 0 becomes 1, since next() divides by it.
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

    // With block 512 and position 700 the slice ends at 1024; an endFrame of 900 cuts it to 200
    // frames.
    const std::uint64_t end = std::min((position_ / block_ + 1) * block_, endFrame);
    const auto& events = schedule_.events();
    while (nextEvent_ < events.size() && events[nextEvent_].frame < end)
        ++nextEvent_;
    slice.eventCount = nextEvent_ - slice.firstEvent;
    slice.frames = std::uint32_t(end - position_);
    position_ = end;
    return slice;
}

} // namespace quorvel
