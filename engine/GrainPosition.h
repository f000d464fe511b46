#pragma once

#include <cstdint>

namespace quorvel {

// Where one grain under way stands after a block, for pictures of the grains (the
// editor draws them over the waveform). Read from what the engine holds; rendering
// never depends on it.
struct GrainPosition {
    float start = 0.0f;     // the position its first frame read (the grain's start)
    float position = 0.0f;  // the position the frame it sounds next reads, wrapped onto the loop
    float phase = 0.0f;     // frames sounded over its length: 0 at its start, towards 1 at its end
    float level = 0.0f;     // its envelope at that frame, 0 to 1
    bool reversed = false;  // it sounds last frame first
};

} // namespace quorvel
