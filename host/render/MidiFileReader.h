#pragma once

#include "host/render/MidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// Reads a Standard MIDI File of format 0 or 1: the channel messages of all tracks
// merged in time order, each at its time in seconds through the file's tempo map (or
// its SMPTE time base). Running status, system exclusive in both forms (F0 and the F7
// escape) and meta events are understood; notes, pitch wheel, controllers (sustain
// included), program changes and pressure are kept, everything else is left out.
//
// The reader is strict and never trusts a length: whatever does not follow the format
// is refused with one line naming the file, the byte offset and what is wrong there.
struct MidiFileContents {
    bool ok = false;
    std::string error;  // one line naming the file and the reason
    std::vector<TimedMidiEvent> events;
};

// Files larger than this are refused before parsing: no real performance needs it.
inline constexpr std::size_t kMaxMidiFileBytes = 64u << 20;

// Reads the file at `path`; anything but a regular file is refused unopened (a named
// pipe would block the program forever).                                     // CT
MidiFileContents readMidiFile(const std::string& path);

// Parses the bytes of a file; `path` names it in the error.                  // CT
MidiFileContents parseMidiFile(const std::uint8_t* bytes, std::size_t size, const std::string& path);

} // namespace quorvel
