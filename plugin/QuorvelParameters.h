#pragma once

// The instrument's 21 parameters. This one table drives the parameter descriptions the
// host sees, the values a new instance starts with, the renderer's parameter names and
// the tests; nothing else lists them.

#include "platform/au/AudioUnitTypes.h"

#include <array>
#include <cstddef>

namespace quorvel {

enum QuorvelParameterID : AudioUnitParameterID {
    kParam_Volume = 0,
    kParam_GrainSize = 1,
    kParam_GrainSpeed = 2,
    kParam_GrainDensity = 3,
    kParam_EnvelopeType = 4,
    kParam_FXDimension = 5,
    kParam_FXSpread = 6,
    kParam_FXDryWet = 7,
    kParam_FrequencyShift = 8,
    kParam_Magic = 9,
    kParam_ReverseFile = 10,
    kParam_GrainQuantize = 11,
    kParam_Loop = 12,
    kParam_GranularMode = 13,
    kParam_GrainReverse = 14,
    kParam_Attack = 15,
    kParam_Release = 16,
    kParam_Pitch = 17,
    kParam_Smear = 18,
    kParam_Depth = 19,
    kParam_Smooth = 20,
};

struct ParameterSpec {
    AudioUnitParameterID id;
    const char* name;               // the display name hosts and the editor show
    UInt32 unit;                    // kAudioUnitParameterUnit_*
    AudioUnitParameterValue reportedDefault;
    AudioUnitParameterValue constructionValue;   // what a new instance starts with
};

inline constexpr std::size_t kNumberOfParameters = 21;
inline constexpr AudioUnitParameterValue kParameterMinimum = 0.0f;
inline constexpr AudioUnitParameterValue kParameterMaximum = 1.0f;
inline constexpr UInt32 kParameterFlags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                                          kAudioUnitParameterFlag_HasCFNameString |
                                          kAudioUnitParameterFlag_IsHighResolution;

// The reported defaults and the starting values differ on purpose for six parameters:
// a new instance starts with a sound worth hearing, while the description tells the
// host the neutral settings.
inline constexpr std::array<ParameterSpec, kNumberOfParameters> kParameters{{
    {kParam_Volume, "Volume", kAudioUnitParameterUnit_Decibels, 0.33f, 0.33f},
    {kParam_GrainSize, "Grain Size", kAudioUnitParameterUnit_LinearGain, 0.9f, 0.8f},
    {kParam_GrainSpeed, "Grain Speed", kAudioUnitParameterUnit_LinearGain, 0.1525f, 0.4286f},
    {kParam_GrainDensity, "Grain Density", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.4472f},
    {kParam_EnvelopeType, "Envelope Type", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.5f},
    {kParam_FXDimension, "FX Dimension", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.0f},
    {kParam_FXSpread, "FX Spread", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_FXDryWet, "FX Dry/Wet", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_FrequencyShift, "Frequency Shift", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.5f},
    {kParam_Magic, "Magic", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.0f},
    {kParam_ReverseFile, "Reverse File", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_GrainQuantize, "Grain Quantize", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_Loop, "Loop", kAudioUnitParameterUnit_LinearGain, 0.0f, 1.0f},
    {kParam_GranularMode, "Granular Mode", kAudioUnitParameterUnit_Boolean, 0.0f, 0.0f},
    {kParam_GrainReverse, "Grain Reverse", kAudioUnitParameterUnit_Boolean, 0.0f, 0.0f},
    {kParam_Attack, "Attack", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_Release, "Release", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_Pitch, "Pitch", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.5f},
    {kParam_Smear, "Smear", kAudioUnitParameterUnit_LinearGain, 0.5f, 0.5f},
    {kParam_Depth, "Depth", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
    {kParam_Smooth, "Smooth", kAudioUnitParameterUnit_LinearGain, 0.0f, 0.0f},
}};

// Descriptions are looked up by id, so the table must be in id order without gaps.
constexpr bool parametersAreInIdOrder()
{
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (kParameters[i].id != i)
            return false;
    return true;
}
static_assert(parametersAreInIdOrder(), "kParameters must list ids 0..20 in order");

// The two-state parameters (switches): on or off, whatever their unit says.
inline constexpr std::array<QuorvelParameterID, 5> kSwitchParameters{kParam_ReverseFile, kParam_GrainQuantize, kParam_Loop,
                                                                     kParam_GranularMode, kParam_GrainReverse};
constexpr bool isSwitchParameter(AudioUnitParameterID id)
{
    for (const QuorvelParameterID s : kSwitchParameters)
        if (s == id)
            return true;
    return false;
}

// Two-state parameters are on for anything but exactly 0.0 (NaN included).
constexpr bool isOn(AudioUnitParameterValue v) { return !(v == 0.0f); }

} // namespace quorvel
