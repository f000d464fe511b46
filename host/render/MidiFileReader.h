#pragma once

#include "host/render/MidiEvent.h"

#include <string>
#include <vector>

namespace quorvel {

// Reads a Standard MIDI File (libsmf): the channel messages of all tracks merged in
// time order, each at its time in seconds through the file's tempo map. Notes, pitch
// wheel, controllers (sustain included), program changes and pressure are kept; meta
// events, system exclusive and system messages are left out.
struct MidiFileContents {
    bool ok = false;
    std::string error;  // one line naming the file and the reason
    std::vector<TimedMidiEvent> events;
};

// Files larger than this are refused before parsing: no real performance needs it.
inline constexpr std::size_t kMaxMidiFileBytes = 64u << 20;

MidiFileContents readMidiFile(const std::string& path);  // CT

} // namespace quorvel
