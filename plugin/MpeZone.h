#pragma once

// MIDI Polyphonic Expression (MPE 1.0), lower zone: channel 1 (index 0) is the manager
// channel and the member channels 2 .. 1 + memberChannels carry one note each, with
// that note's own pitch bend, pressure and slide (CC 74). The manager channel's bend
// moves every note of the zone, and its pedals hold every note of the zone.
//
// Off by default: then every channel bends by its own wheel over ±24 semitones, as
// always, and only polyphonic key pressure adds expression. The configuration message
// (RPN 6 on the manager channel) sets how many member channels the zone has (0 leaves
// no zone, and every channel plays as without MPE) and sets both bend ranges back to
// their defaults; RPN 0 on a member channel sets the members' bend range, on the
// manager channel the manager's.
//
// The switch and the slide's parameter are set from any thread (atomics); everything
// else is written on the render thread as the instrument performs MIDI, and read there
// by the voices.

#include "plugin/NoteExpression.h"
#include "platform/au/MidiControls.h"

#include <array>
#include <atomic>

namespace quorvel {

class MpeZone {
public:
    static constexpr UInt8 kManagerChannel = 0;
    static constexpr UInt32 kMaxMemberChannels = 15;
    static constexpr Float32 kDefaultMemberBendRange = 48.0f;
    static constexpr Float32 kDefaultManagerBendRange = 2.0f;
    static constexpr UInt8 kSlideController = 74;
    static constexpr UInt8 kSlideCentre = 64;
    static constexpr AudioUnitParameterID kDefaultSlideParameter = 9;  // Magic

    // Whether a parameter can follow the slide: the grain parameters that change no
    // grain envelope (grain size and envelope type would make every slide build
    // tables in the render), and neither the switches nor volume, attack or release. // CT RT
    static bool canSlide(AudioUnitParameterID id);

    MpeZone() { reset(); }  // CT

    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }     // CT RT
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }       // CT RT
    // False, and nothing changes, for a parameter that cannot slide.             // CT RT
    bool setSlideParameter(AudioUnitParameterID id);
    AudioUnitParameterID slideParameter() const { return slideParameter_.load(std::memory_order_relaxed); }  // CT RT
    UInt32 memberChannels() const { return memberChannels_.load(std::memory_order_relaxed); }  // CT RT
    Float32 memberBendRange() const { return memberBendRange_.load(std::memory_order_relaxed); }  // CT RT
    Float32 managerBendRange() const { return managerBendRange_.load(std::memory_order_relaxed); }  // CT RT

    // The zone the instrument starts with: 15 member channels, default ranges, every
    // slide centred. The switch and the slide's parameter are kept.              // OFF
    void reset();

    // A controller change on a channel, after the channel's own control state took
    // it: follows the parameter-number messages and the slide.                   // RT
    void controlChanged(UInt8 channel, UInt8 controller, UInt8 value, const MidiControls& controls);

    // Whether channel messages on this channel are a member's own (MPE on, inside the
    // zone).                                                                     // RT
    bool isMemberChannel(UInt8 channel) const;
    // Whether the manager channel's pedals and its bend reach this channel.        // RT
    bool isInZone(UInt8 channel) const;
    bool isActive() const { return enabled() && memberChannels() > 0; }              // RT

    // The expression of a note started on `channel` with `key` (−1 for a note that
    // has no MIDI key), from its channel's and the manager channel's state.        // RT
    NoteExpression expressionOf(UInt8 channel, int key, const MidiControls& own, const MidiControls& manager) const;

private:
    void configure(UInt8 members);
    static Float32 bendSemitones(const MidiControls& controls, Float32 range);

    std::atomic<bool> enabled_{false};
    std::atomic<AudioUnitParameterID> slideParameter_{kDefaultSlideParameter};
    std::atomic<UInt32> memberChannels_{kMaxMemberChannels};
    std::atomic<Float32> memberBendRange_{kDefaultMemberBendRange};
    std::atomic<Float32> managerBendRange_{kDefaultManagerBendRange};
    std::array<UInt8, 16> slide_{};
};

} // namespace quorvel
