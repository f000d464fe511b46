#pragma once

#include "host/common/MidiMessage.h"

#include <vector>

namespace quorvel {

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
