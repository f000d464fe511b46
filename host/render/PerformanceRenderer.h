#pragma once

#include "host/render/EventSchedule.h"
#include "host/common/InstrumentPort.h"
#include "host/render/FrameSink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// How long a render runs.
//
// A fixed length renders exactly that many frames. Otherwise the render runs until
// every voice is silent and then `tailFrames` more, but never beyond `maxFrames`.
// "Every voice is silent" is decided from what the host can see: the last event has
// been delivered, `releaseFrames` have passed since (long enough for any release to
// finish), and the output has been exactly zero for a whole block. The tail starts at
// the end of that block, so a render never ends inside a sound.
struct LengthPolicy {
    std::optional<std::uint64_t> fixedFrames;
    std::uint64_t releaseFrames = 0;
    std::uint64_t tailFrames = 0;
    std::uint64_t maxFrames = 0;
};

struct RenderOutcome {
    bool ok = false;
    std::string error;
    std::uint64_t frames = 0;
    // A render of the default length stopped at maxFrames while still sounding.
    bool stoppedAtMaximum = false;
};

// Plays a schedule through an instrument in slices of the block length (see
// SliceCursor), each event at its frame in its slice, and hands
// the interleaved result to a sink. Buffers are made once, at construction.
class PerformanceRenderer {
public:
    // Frames rendered so far and the length the render is expected to reach.
    using Progress = std::function<void(std::uint64_t done, std::uint64_t expected)>;

    PerformanceRenderer(InstrumentPort& instrument, const EventSchedule& schedule, std::uint32_t block);  // CT

    RenderOutcome run(const LengthPolicy& length, FrameSink& sink, const Progress& progress = {});  // CT

private:
    InstrumentPort& instrument_;
    const EventSchedule& schedule_;
    std::uint32_t block_;
    std::vector<float> left_, right_, interleaved_;
};

} // namespace quorvel
