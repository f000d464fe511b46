#pragma once

// The read-out texts of the editor: what the single read-out field says after a knob
// moves, a knob is reset or a mode switch is pressed. Labels and units carry their own
// line breaks, which lay each text out over three or four short lines.
//
// Numbers are worked out in double precision from the single-precision knob value
// unless a row says otherwise; each text is the label, a blank, the number and, where
// the row has one, a blank and the unit.

#include "plugin/QuorvelParameters.h"

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::readout {

// The values a knob reset sets: the values a new instrument instance starts with.
inline constexpr float defaultValue_volumeParam = 0.33f;
inline constexpr float defaultValue_GrainSizeParam = 0.8f;
inline constexpr float defaultValue_SpeedParam = 0.4286f;
inline constexpr float defaultValue_DensityParam = 0.4472f;
inline constexpr float defaultValue_EnvelopeTypeParam = 0.5f;
inline constexpr float defaultValue_DimensionParam = 0.0f;
inline constexpr float defaultValue_SpreadParam = 0.0f;
inline constexpr float defaultValue_DryWetParam = 0.0f;
inline constexpr float defaultValue_FShiftParam = 0.5f;
inline constexpr float defaultValue_MagicParam = 0.0f;
inline constexpr float defaultValue_AttackParam = 0.0f;
inline constexpr float defaultValue_ReleaseParam = 0.0f;
inline constexpr float defaultValue_PitchParam = 0.5f;
inline constexpr float defaultValue_ModPitchParam = 0.5f;
inline constexpr float defaultValue_ModDepthParam = 0.0f;
inline constexpr float defaultValue_ModSmoothParam = 0.0f;
// The switches' starting values, for completeness; no handler resets a switch.
inline constexpr float defaultValue_ReverseFileParam = 0.0f;
inline constexpr float defaultValue_QuantizeParam = 0.0f;
inline constexpr float defaultValue_LoopParam = 1.0f;
inline constexpr float defaultValue_GranularModeParam = 0.0f;
inline constexpr float defaultValue_ReverseGrainParam = 0.0f;

// Grain-speed percentages the quantized mode snaps to, by floor(v * 16).
inline constexpr std::array<float, 17> quantizedStretch{16.6f, 25.0f, 33.0f, 37.5f, 50.0f, 62.5f,
                                                        66.6f, 75.0f, 100.0f, 133.3f, 150.0f, 160.0f,
                                                        200.0f, 266.6f, 300.0f, 400.0f, 600.0f};

// What the grain-density and grain-speed texts depend on besides their own knob: the
// remembered mode states and the current values of the grain-size and dry/wet knobs.
struct ReadoutContext {
    float granularModeVal = 0.0f;
    float quantizeVal = 0.0f;
    float grainSizeKnob = 0.0f;
    float dryWetKnob = 0.0f;
};

// The text after the knob of parameter `param` moved to `v`. Answers "" for an id that
// has no knob (the switches and ids above 20).
std::string knobReadout(std::uint32_t param, float v, const ReadoutContext& context);

// The text after a double click reset the knob of `param` to its reset value. The same
// as knobReadout for the reset value, except that grain density always shows its
// percentage form, also in free mode.
std::string knobResetReadout(std::uint32_t param, const ReadoutContext& context);

// The reset value of a knob's parameter (0 for an id without a knob).
float knobResetValue(std::uint32_t param);

// Texts of the two mode switches after a press, from the flipped remembered state.
std::string granularModeReadout(float granularModeVal);
std::string reverseGrainReadout(float reverseGrainVal);

} // namespace quorvel::readout
