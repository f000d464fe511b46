/*
 * Turns key presses into note-on messages and releases into the matching note-offs. The index of a
 * key in kPianoKeys is also the index of its slot in held_, where press() leaves the note it sent
 * and release() finds it again. Octave and velocity keys send nothing and change only the numbers
 * that later presses read, so notes already sounding stay as they are.
 */
#include "host/quorvel/ComputerKeyboard.h"

#include <algorithm>

namespace quorvel {

std::optional<MidiMessage> ComputerKeyboard::press(Key key)
{
    switch (key) {
    case kOctaveDown:
        octave_ = std::max(octave_ - 1, kLowestOctave);
        return std::nullopt;
    case kOctaveUp:
        octave_ = std::min(octave_ + 1, kHighestOctave);
        return std::nullopt;
    case kVelocityDown:
        // The index is unsigned, so it is tested before the subtraction; 0 - 1 would wrap to a
        // huge index.
        velocityIndex_ = velocityIndex_ > 0 ? velocityIndex_ - 1 : 0;
        return std::nullopt;
    case kVelocityUp:
        velocityIndex_ = std::min(velocityIndex_ + 1, kVelocities.size() - 1);
        return std::nullopt;
    default:
        break;
    }
    const auto piano = std::find_if(kPianoKeys.begin(), kPianoKeys.end(), [&](const PianoKey& p) { return p.key == key; });
    if (piano == kPianoKeys.end())
        return std::nullopt;
    Held& slot = held_[std::size_t(piano - kPianoKeys.begin())];
    if (slot.key != 0)
        return std::nullopt;
    // In octave 3, Z gives 12 * 4 + 0 = 48 and Q gives 48 + 12 = 60. The extremes are octave -1
    // with Z, note 0, and octave 7 with ], 96 + 31 = 127.
    const int note = 12 * (octave_ + 1) + piano->semitone;
    slot = Held{key, std::uint8_t(std::clamp(note, 0, 127))};
    return MidiMessage{0x90, slot.note, velocity()};
}

std::optional<MidiMessage> ComputerKeyboard::release(Key key)
{
    const auto piano = std::find_if(kPianoKeys.begin(), kPianoKeys.end(), [&](const PianoKey& p) { return p.key == key; });
    if (piano == kPianoKeys.end())
        return std::nullopt;
    Held& slot = held_[std::size_t(piano - kPianoKeys.begin())];
    if (slot.key == 0)
        return std::nullopt;
    // Clearing the key alone marks the slot free; the note stays readable for the message below.
    slot.key = 0;
    return MidiMessage{0x80, slot.note, 0};
}

std::string ComputerKeyboard::noteName(int note)
{
    static constexpr const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Note 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, so "C#4". The note must not be negative, as
    // the remainder indexes the array.
    return names[note % 12] + std::to_string(note / 12 - 1);
}

std::string ComputerKeyboard::helpText()
{
    auto keysOf = [](std::size_t first, std::size_t last, bool black) {
        std::string keys;
        for (std::size_t i = first; i < last; ++i) {
            const int s = kPianoKeys[i].semitone % 12;
            const bool isBlack = s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
            if (isBlack != black)
                continue;
            keys += (keys.empty() ? "" : " ");
            keys += char(kPianoKeys[i].key);
        }
        return keys;
    };
    std::string velocities;
    for (const std::uint8_t v : kVelocities)
        velocities += (velocities.empty() ? "" : ", ") + std::to_string(v);
    const std::string lowest = noteName(12 * (kStartOctave + 1));
    const std::string upper = noteName(12 * (kStartOctave + 2));
    // The first 17 entries of kPianoKeys are the lower row, so 17 has to move with the table.
    return "Lower row, white keys from " + lowest + ": " + keysOf(0, 17, false) + "\n" +
           "Lower row, black keys: " + keysOf(0, 17, true) + "\n" +
           "Upper row, white keys from " + upper + ": " + keysOf(17, kPianoKeys.size(), false) + "\n" +
           "Upper row, black keys: " + keysOf(17, kPianoKeys.size(), true) + "\n" +
           "Octave down / up: Left / Right arrow\n"
           "Velocity down / up: Down / Up arrow (" + velocities + "; starts at " +
           std::to_string(kVelocities[kStartVelocity]) + ")\n";
}

} // namespace quorvel
