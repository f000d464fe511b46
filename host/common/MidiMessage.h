#pragma once

#include <cstdint>

namespace quorvel {

// One channel message as it goes to the instrument: status byte (with channel) and
// the two data bytes (the second is 0 for two-byte messages).
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 != 0; }     // CT RT
    // A note-on with velocity 0 ends a note, as MIDI defines it.
    bool isNoteOff() const                                                      // CT RT
    {
        return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
    }
    std::uint8_t channel() const { return status & 0x0F; }                     // CT RT

    friend bool operator==(const MidiMessage&, const MidiMessage&) = default;
};

} // namespace quorvel
