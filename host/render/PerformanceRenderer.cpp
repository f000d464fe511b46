/*
 * Drives the instrument slice by slice: the cursor picks a slice's frames and events, the events
 * go to the instrument before it renders those frames, and the two channels are interleaved for
 * the sink. The first call that fails ends the run with its error text. Without a fixed length,
 * the end is worked out anew before each slice and moves in from maxFrames once the output has
 * gone silent.
 */
#include "host/render/PerformanceRenderer.h"

#include "host/render/SliceCursor.h"

#include <algorithm>

namespace quorvel {

// A block of 0 becomes 1, so the buffers are never empty. Their initialisers read block_, which
// works because it is declared before them.
PerformanceRenderer::PerformanceRenderer(InstrumentPort& instrument, const EventSchedule& schedule,
                                         std::uint32_t block)
    : instrument_(instrument), schedule_(schedule), block_(std::max<std::uint32_t>(block, 1)),
      left_(block_), right_(block_), interleaved_(std::size_t(block_) * 2)
{
}

RenderOutcome PerformanceRenderer::run(const LengthPolicy& length, FrameSink& sink, const Progress& progress)
{
    RenderOutcome outcome;
    SliceCursor cursor(schedule_, block_);
    const auto& events = schedule_.events();

    const std::uint64_t quietFrom = schedule_.lastFrame() + length.releaseFrames;
    std::optional<std::uint64_t> silentAt;
    std::uint64_t zeroRun = 0;

    for (;;) {
        std::uint64_t end = length.maxFrames;
        if (length.fixedFrames)
            end = *length.fixedFrames;
        else if (silentAt)
            end = std::min(*silentAt + length.tailFrames, length.maxFrames);

        const Slice slice = cursor.next(end);
        if (slice.frames == 0)
            break;

        for (std::size_t e = slice.firstEvent; e < slice.firstEvent + slice.eventCount; ++e) {
            if (!instrument_.sendMidi(events[e].message, std::uint32_t(events[e].frame - slice.start))) {
                outcome.error = instrument_.lastError();
                return outcome;
            }
        }
        if (!instrument_.render(slice.start, slice.frames, left_.data(), right_.data())) {
            outcome.error = instrument_.lastError();
            return outcome;
        }

        for (std::uint32_t i = 0; i < slice.frames; ++i) {
            interleaved_[2 * i] = left_[i];
            interleaved_[2 * i + 1] = right_[i];
            if (left_[i] == 0.0f && right_[i] == 0.0f)
                ++zeroRun;
            else
                zeroRun = 0;
        }
        if (!sink.write(interleaved_.data(), slice.frames)) {
            outcome.error = sink.lastError();
            return outcome;
        }
        outcome.frames = cursor.position();

        // The run of zeros carries over from slice to slice and may have begun before quietFrom;
        // one nonzero sample in either channel starts it again.
        if (!length.fixedFrames && !silentAt && outcome.frames >= quietFrom && zeroRun >= block_)
            silentAt = outcome.frames;

        if (progress) {
            // While sound goes on past quietFrom, the expected length moves along, tailFrames
            // ahead of the frames done, until maxFrames caps it.
            std::uint64_t expected = end;
            if (!length.fixedFrames)
                expected = std::min((silentAt ? *silentAt : std::max(quietFrom, outcome.frames)) + length.tailFrames,
                                    length.maxFrames);
            progress(outcome.frames, expected);
        }
    }
    outcome.ok = true;
    outcome.stoppedAtMaximum = !length.fixedFrames && !silentAt;
    return outcome;
}

} // namespace quorvel
