#pragma once

// The MIDI control state of one group (one channel): controller values, the pitch
// wheel, pressures and the program. Written and read on the render thread only, when
// the framework performs the channel's events; nothing here allocates.

#include "platform/cf/PlainTypes.h"

#include <array>

namespace quorvel {

class MidiControls {
public:
    static constexpr UInt8 kController_Sustain = 64;
    static constexpr UInt8 kController_Sostenuto = 66;
    static constexpr UInt8 kController_AllSoundOff = 120;
    static constexpr UInt8 kController_ResetAllControllers = 121;
    static constexpr UInt8 kController_AllNotesOff = 123;
    static constexpr UInt16 kPitchWheelCentre = 8192;
    // Semitones the wheel bends at either end.
    static constexpr Float32 kPitchBendRange = 24.0f;

    MidiControls() { Reset(); }  // CT

    // Controllers 0, wheel centred, no pressure, program 0. // RT
    void Reset();
    // What Reset All Controllers (121) resets, as the MIDI Manufacturers Association's
    // recommended practice RP-015 has it: pedals up, modulation 0, expression 127, no
    // parameter number selected, wheel centred, pressures cleared. Bank select, volume,
    // pan, the sound and effect controllers and the program keep their values. // RT
    void ResetAllControllers();

    UInt8 GetController(UInt8 controller) const { return controllers_[controller & 0x7F]; }  // RT
    void SetController(UInt8 controller, UInt8 value) { controllers_[controller & 0x7F] = UInt8(value & 0x7F); }  // RT
    // A pedal is down from value 64 on. // RT
    bool IsSustainOn() const { return GetController(kController_Sustain) >= 64; }
    bool IsSostenutoOn() const { return GetController(kController_Sostenuto) >= 64; }  // RT

    // The 14-bit wheel position from its two 7-bit halves. // RT
    void SetPitchWheel(UInt8 lsb, UInt8 msb) { pitchWheel_ = UInt16(((msb & 0x7F) << 7) | (lsb & 0x7F)); }
    UInt16 GetPitchWheel() const { return pitchWheel_; }  // RT
    // (wheel − 8192) ÷ 8192 × 24 semitones; exact in single precision. // RT
    Float32 GetPitchBend() const
    {
        return Float32(SInt32(pitchWheel_) - SInt32(kPitchWheelCentre)) / Float32(kPitchWheelCentre) * kPitchBendRange;
    }

    void SetChannelPressure(UInt8 value) { channelPressure_ = UInt8(value & 0x7F); }  // RT
    UInt8 GetChannelPressure() const { return channelPressure_; }                      // RT
    void SetPolyPressure(UInt8 key, UInt8 value) { polyPressure_[key & 0x7F] = UInt8(value & 0x7F); }  // RT
    UInt8 GetPolyPressure(UInt8 key) const { return polyPressure_[key & 0x7F]; }                       // RT
    void SetProgram(UInt8 program) { program_ = UInt8(program & 0x7F); }  // RT
    UInt8 GetProgram() const { return program_; }                         // RT

private:
    std::array<UInt8, 128> controllers_{};
    std::array<UInt8, 128> polyPressure_{};
    UInt16 pitchWheel_ = kPitchWheelCentre;
    UInt8 channelPressure_ = 0;
    UInt8 program_ = 0;
};

}
