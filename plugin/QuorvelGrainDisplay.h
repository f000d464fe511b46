#pragma once

// The format of kQuorvelProperty_GrainDisplay: the grains sounding in the instrument
// at the end of its latest slice, for an editor to draw over the waveform. Fixed size,
// plain data, native byte order.

#include "platform/au/AudioUnitTypes.h"

#include <cstdint>

namespace quorvel {

struct QuorvelGrainDisplay {
    static constexpr UInt32 kMaxVoices = 8;
    static constexpr UInt32 kMaxGrains = 64;  // 8 voices × 2 engines × 4 grains under way

    struct Voice {
        float playbackPosition;  // frame where its next grain starts
        float level;             // its attack and release level, 0 to 1
        UInt32 index;            // which of the instrument's voices
    };
    struct Grain {
        float start;     // frame its first frame read
        float position;  // frame it reads now (fractional), wrapped onto the loop
        float phase;     // how far through its envelope, 0 to 1
        float level;     // its envelope there, 0 to 1
        UInt8 voice;     // index into voices
        UInt8 channel;   // 0 left engine, 1 right engine
        UInt8 reversed;  // 1: it sounds last frame first
        UInt8 reserved;
    };

    UInt32 sequence;      // snapshots published so far; 0: none yet
    UInt32 sampleFrames;  // the frames the positions count in (0: no sample)
    UInt32 voiceCount;    // voices[0 .. voiceCount) sound
    UInt32 grainCount;    // grains[0 .. grainCount)
    Voice voices[kMaxVoices];
    Grain grains[kMaxGrains];
};

static_assert(sizeof(QuorvelGrainDisplay) == 16 + 8 * 12 + 64 * 20, "a fixed, packed layout");

} // namespace quorvel
