#pragma once

#include "host/common/MidiMessage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// Playing notes from the computer keyboard: two rows of letters as piano keys, two
// keys to move the octave, two to change the fixed velocity. Keys are named by what
// they type (lower-case letters, digits, punctuation) or by the codes below; the
// window maps its toolkit's key events onto these.
//
// A released key ends the very note it started, even after the octave moved while it
// was held.
class ComputerKeyboard {
public:
    using Key = char32_t;
    static constexpr Key kOctaveDown = 0x110001;   // Left arrow
    static constexpr Key kOctaveUp = 0x110002;     // Right arrow
    static constexpr Key kVelocityDown = 0x110003; // Down arrow
    static constexpr Key kVelocityUp = 0x110004;   // Up arrow

    // Piano keys, semitones above the lower row's C.
    struct PianoKey {
        Key key;
        int semitone;
    };
    static constexpr std::array<PianoKey, 37> kPianoKeys{{
        // Lower row: C at Z, the black keys on the row above it.
        {U'z', 0}, {U's', 1}, {U'x', 2}, {U'd', 3}, {U'c', 4}, {U'v', 5}, {U'g', 6}, {U'b', 7},
        {U'h', 8}, {U'n', 9}, {U'j', 10}, {U'm', 11}, {U',', 12}, {U'l', 13}, {U'.', 14}, {U';', 15},
        {U'/', 16},
        // Upper row: an octave higher, C at Q, the black keys on the digits.
        {U'q', 12}, {U'2', 13}, {U'w', 14}, {U'3', 15}, {U'e', 16}, {U'r', 17}, {U'5', 18}, {U't', 19},
        {U'6', 20}, {U'y', 21}, {U'7', 22}, {U'u', 23}, {U'i', 24}, {U'9', 25}, {U'o', 26}, {U'0', 27},
        {U'p', 28}, {U'[', 29}, {U'=', 30}, {U']', 31},
    }};
    static constexpr std::array<std::uint8_t, 6> kVelocities{20, 40, 60, 80, 100, 127};
    static constexpr std::size_t kStartVelocity = 4;  // 100
    static constexpr int kStartOctave = 3;  // the lower row's C is C3, MIDI note 48
    static constexpr int kLowestOctave = -1;  // C-1, note 0
    static constexpr int kHighestOctave = 7;  // C7 + 31 semitones = note 127

    // The message a key press sends, if any; octave and velocity keys send nothing.
    // A key already held sends nothing again (auto-repeat).           // CT
    std::optional<MidiMessage> press(Key key);
    // The note-off for a held piano key.                               // CT
    std::optional<MidiMessage> release(Key key);
    // Note-offs for every held key (the window lost focus). Calls `send` for each.  // CT
    template <typename Send> void releaseAll(Send&& send)
    {
        for (Held& h : held_)
            if (h.key != 0) {
                send(MidiMessage{0x80, h.note, 0});
                h.key = 0;
            }
    }

    int octave() const { return octave_; }                 // CT: of the lower row's C
    std::uint8_t velocity() const { return kVelocities[velocityIndex_]; }  // CT
    static std::string noteName(int note);                 // CT: "C3" for 48

    // The keys as text for the Help menu and the README, one line each.  // CT
    static std::string helpText();

private:
    struct Held {
        Key key = 0;
        std::uint8_t note = 0;
    };
    std::array<Held, kPianoKeys.size()> held_{};
    int octave_ = kStartOctave;
    std::size_t velocityIndex_ = kStartVelocity;
};

} // namespace quorvel
