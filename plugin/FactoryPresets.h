#pragma once

// The factory presets: parameters only, each a few settings over the values a new
// instance starts with. One list for every host that offers them: the LV2 plug-in's
// description (presets.ttl) and the standalone instrument's Presets menu. Named for
// what they do to a sample, as found by rendering speech, a plucked string and a drum
// loop through each with quorvel-render and comparing level, level swing and
// brightness with the start settings.

#include "plugin/QuorvelParameters.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace quorvel {

struct PresetSetting {
    QuorvelParameterID id;
    AudioUnitParameterValue value;
};

struct FactoryPreset {
    const char* symbol;  // the end of its LV2 URI
    const char* label;
    std::initializer_list<PresetSetting> settings;  // the rest keep their starting values
};

// The value of every parameter under a preset, in id order.
inline std::array<AudioUnitParameterValue, kNumberOfParameters> presetValues(const FactoryPreset& preset)
{
    std::array<AudioUnitParameterValue, kNumberOfParameters> values{};
    for (std::size_t i = 0; i < kNumberOfParameters; ++i)
        values[i] = kParameters[i].constructionValue;
    for (const PresetSetting& s : preset.settings)
        values[s.id] = s.value;
    return values;
}

inline const std::array<FactoryPreset, 5>& factoryPresets()
{
    static const std::array<FactoryPreset, 5> presets{{
        {"init", "Init", {}},
        // The grains stop travelling: long, dense and slightly scattered around the
        // start of the loop, a held chord of the sample's first moment.
        {"frozen_cloud", "Frozen Cloud", {{kParam_Volume, 0.4f}, {kParam_GrainSize, 1.0f}, {kParam_GrainSpeed, 0.0f},
                                          {kParam_GrainDensity, 1.0f}, {kParam_Magic, 0.15f},
                                          {kParam_Attack, 0.05f}, {kParam_Release, 0.1f}}},
        // Short flat-topped grains, few of them, on quantised spacing: a rhythmic
        // chop (about twice the level swing of the start settings on a drum loop).
        {"stutter", "Stutter", {{kParam_Volume, 0.6f}, {kParam_GrainSize, 0.25f}, {kParam_GrainDensity, 0.15f},
                                {kParam_EnvelopeType, 1.0f}, {kParam_GrainQuantize, 1.0f}}},
        // Every grain shifted 600 Hz up with its phases spread: metallic and bright.
        {"shifted_shimmer", "Shifted Shimmer", {{kParam_FXDryWet, 0.6f}, {kParam_FrequencyShift, 0.56f},
                                                {kParam_FXSpread, 0.4f}, {kParam_Release, 0.08f}}},
        // An octave down, ring-modulated an octave above the note.
        {"octave_ring", "Octave Ring", {{kParam_Pitch, 0.25f}, {kParam_Depth, 0.7f}, {kParam_Smear, 0.75f},
                                        {kParam_Smooth, 0.2f}}},
    }};
    return presets;
}

} // namespace quorvel
