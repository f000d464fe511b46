// A MIDI file from arbitrary bytes: the reader answers events or one line of error,
// never reads outside the bytes, and what it answers is in time order and finite.

#include "host/render/MidiFileReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    const MidiFileContents contents = parseMidiFile(data, size, "fuzz.mid");
    if (contents.ok != contents.error.empty() || contents.error.find('\n') != std::string::npos)
        std::abort();
    double previous = 0.0;
    for (const TimedMidiEvent& e : contents.events) {
        if (!std::isfinite(e.seconds) || e.seconds < previous || e.message.status < 0x80 ||
            e.message.status >= 0xF0 || e.message.data1 > 0x7F || e.message.data2 > 0x7F)
            std::abort();
        previous = e.seconds;
    }
    return 0;
}
