#include "host/render/DemoPhrase.h"

#include "plugin/QuorvelParameters.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The pitch wheel bends by (value - 8192) / 8192 * 24 semitones.
MidiMessage bendBy(double semitones)
{
    const int value = std::clamp(int(std::lround(8192.0 + semitones / 24.0 * 8192.0)), 0, 16383);
    return MidiMessage{0xE0, std::uint8_t(value & 0x7F), std::uint8_t(value >> 7)};
}

} // namespace

std::vector<TimedMidiEvent> demoPhrase()
{
    std::vector<TimedMidiEvent> events;
    const NoteSpec notes[] = {
        {0.00, 60, 100, 1.20}, {0.90, 67, 90, 1.10},                                               // motif
        {2.00, 60, 84, 2.50},  {2.00, 64, 80, 2.50},  {2.00, 67, 80, 2.50}, {2.00, 72, 76, 2.50},  // chord
        {4.80, 55, 110, 1.40}, {5.60, 79, 70, 1.20},                                               // low, high
    };
    for (const NoteSpec& note : notes)
        appendNoteEvents(note, events);

    // Lift the held chord by a fourth over half a second, hold, and let it down again.
    constexpr int kSteps = 24;
    for (int i = 1; i <= kSteps; ++i)
        events.push_back({3.0 + 0.5 * i / kSteps, bendBy(5.0 * i / kSteps)});
    for (int i = 1; i <= kSteps; ++i)
        events.push_back({4.3 + 0.4 * i / kSteps, bendBy(5.0 * (kSteps - i) / kSteps)});
    return events;
}

std::vector<ParameterSetting> demoParameters()
{
    return {
        {kParam_Attack, 0.01f},   // 5 ms + 150 ms
        {kParam_Release, 0.08f},  // 15 ms + 1.2 s
        {kParam_Magic, 0.2f},
        {kParam_GrainSize, 0.6f},
    };
}

} // namespace quorvel
