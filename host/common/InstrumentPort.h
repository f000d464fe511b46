#pragma once

#include "host/common/MidiMessage.h"

#include <cstdint>
#include <string>

namespace quorvel {

// What the render loop needs of an instrument: MIDI in, stereo slices out. The
// renderer drives a real instance through it; tests drive a scripted one.
class InstrumentPort {
public:
    virtual ~InstrumentPort() = default;

    // Delivers one message at `offset` frames into the next render call (at or past
    // its end: as many frames into the calls after it).                     // RT
    virtual bool sendMidi(const MidiMessage& message, std::uint32_t offset = 0) = 0;
    // Renders the frames [startFrame, startFrame + frames) into two channel buffers.
    // False on failure, with the reason in lastError().                       // RT
    virtual bool render(std::uint64_t startFrame, std::uint32_t frames, float* left, float* right) = 0;
    virtual std::string lastError() const = 0;                                 // CT
};

} // namespace quorvel
