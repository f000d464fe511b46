#pragma once

#include <cstdint>
#include <vector>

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

// A message at a time in seconds from the start of the render. A list of them is in
// "given order": the order of the command line and, within a MIDI file, the file's.
struct TimedMidiEvent {
    double seconds = 0.0;
    MidiMessage message;
};

// A note as the command line gives it: START_S:NOTE:VELOCITY:DURATION_S.
struct NoteSpec {
    double startSeconds = 0.0;
    int note = 60;
    int velocity = 100;
    double durationSeconds = 1.0;
};

// The note-on at the start and the note-off at start + duration, on MIDI channel 1. // CT
void appendNoteEvents(const NoteSpec& note, std::vector<TimedMidiEvent>& out);

} // namespace quorvel
