/*
 * Turns knob and switch values into the labelled texts of the read-out. knobReadout picks label,
 * scaling, number format and unit by parameter id, and the density and speed texts also use the
 * mode states and other knobs in the ReadoutContext. A reset sends its default value down the same
 * path, except for density. No state is kept between calls, so the caller must pass current
 * context values.
 */
#include "editor/Readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::readout {

namespace {

// "label number" or "label number unit", the number written with a printf directive.
// The directives below are fixed texts of this file, never outside input.
std::string compose(const char* label, const char* directive, double number, const char* unit)
{
    // snprintf cuts off digits that do not fit, so a huge value cannot overrun the buffer.
    char digits[64];
    std::snprintf(digits, sizeof digits, directive, number);
    std::string text = std::string(label) + " " + digits;
    // With a null unit the text ends at the number; callers that want " msecs" without a line
    // break append it themselves.
    if (unit != nullptr)
        text += std::string(" ") + unit;
    return text;
}

// The grain length the grain-size knob stands for, in single precision as the density
// and speed texts of the free mode use it (without the grain-size text's 0.0001).
float grainLength(float g) { return g * g * 290.0f + 10.0f; }

// The density's square is taken in single precision, the rest in double.
double densityFactor(float v) { return double(v * v) * 3.75 + 0.25; }

// Runs from 25.0 at v = 0 to 400.0 at v = 1; the reset value 0.4472 gives 100.0.
std::string densityPercent(float v)
{
    return compose("\n grain density \n", "%3.1f", densityFactor(v) * 100.0, "%\n");
}

std::string speedText(float v, const ReadoutContext& c)
{
    const double d = v;
    if (c.granularModeVal == 1.0f) {
        // The distance is a quarter of the grain length divided by a speed factor, and the 0.1
        // keeps that divisor above zero. With the size knob at 0.5 the length is 82.5, so at v = 1
        // the text shows 4.1 when dry/wet is above 0 (20.625 / 5.0) and 10.3 when it is 0 (20.625
        // / 2.0).
        const double k = c.dryWetKnob > 0.0f ? 4.9 : 1.9;
        const double distance = double(grainLength(c.grainSizeKnob)) * 0.25 / (k * d * d + 0.1);
        return compose("\n grain distance \n", "%3.1f", distance, nullptr) + " msecs";
    }
    if (c.quantizeVal != 0.0f) {
        // The knob stays within [0, 1]; a value outside it must still not index past
        // the table.
        const float scaled = v * 16.0f;
        // NaN is caught first because clamp would pass it through and converting it to int is
        // undefined. For example, 0.4286 scales to 6.86, index 6, 66.6 %; the last entry, 16, is
        // reached only from v = 1.
        const int index = std::isnan(scaled) ? 0 : int(std::clamp(std::floor(scaled), 0.0f, 16.0f));
        return compose("\n grain speed \n", "%2.2f", quantizedStretch[index], "%\n");
    }
    // Runs from 10.00 at v = 0 to 500.00 at v = 1.
    return compose("\n grain speed \n", "%2.2f", (4.9 * d * d + 0.1) * 100.0, "%\n");
}

} // namespace

std::string knobReadout(std::uint32_t param, float v, const ReadoutContext& c)
{
    const double d = v;
    switch (param) {
    case kParam_Volume:
        // 0.33 reads -4.81; at 0 the logarithm is minus infinity, and printf writes it as such.
        return compose("\n volume \n", "%2.2f", 10.0 * std::log10(d), "dB \n");
    case kParam_GrainSize:
        return compose("\n grain size \n", "%1.0f", (d + 0.0001) * (d + 0.0001) * 290.0 + 10.0, "msecs \n");
    case kParam_GrainDensity:
        if (c.granularModeVal == 1.0f) {
            const float density = float(densityFactor(v));
            // In free mode the text gives a time between grains, which shrinks as the knob rises.
            // The density factor is at least 0.25, so the division is safe from zero: size 0.8 and
            // density 0.4472 give 195.6 * 0.1 / 1.0, shown as 19.56.
            const double spacing = double(grainLength(c.grainSizeKnob)) * 0.1 / density;
            return compose("\n grain density \n", "%1.2f", spacing, nullptr) + " msecs";
        }
        return densityPercent(v);
    case kParam_GrainSpeed:
        return speedText(v, c);
    case kParam_EnvelopeType:
        return compose("\n envelope type \n", "%1.2f", d, nullptr);
    case kParam_FXDimension:
        return compose("\n dimension amount\n", "%1.2f", d, nullptr);
    case kParam_FXSpread:
        return compose("\n spread amount \n", "%1.2f", d, nullptr);
    case kParam_FXDryWet:
        return compose("\n dry/wet \n", "%1.2f", d, nullptr);
    case kParam_FrequencyShift:
        return compose("\n freq shift \n", "%1.2f", d, nullptr);
    case kParam_Magic:
        return compose("\n magnetic wizard \n", "%1.2f", d, nullptr);
    case kParam_Attack:
        return compose("\n attack \n", "%1.2f", double(v * 15.0f), " sec \n");
    case kParam_Release:
        return compose("\n release \n", "%1.2f", double(v * 15.0f), " sec \n");
    case kParam_Pitch:
        // Maps 0 to 1 onto -24 to +24, so the reset value 0.5 reads 0.0.
        return compose("\n pitch \n", "%1.1f", d * 48.0 - 24.0, " sem \n");
    case kParam_Smear:
        return compose("\n smear \n", "%1.1f", d * 200.0 - 100.0, " % \n");
    case kParam_Depth:
        return compose("\n depth \n", "%1.1f", d * 100.0, " % \n");
    case kParam_Smooth:
        return compose("\n smooth \n", "%1.1f", d * 100.0, " % \n");
    default:
        return {};
    }
}

// A new knob needs a case here as well as in knobReadout, or it resets to 0.
float knobResetValue(std::uint32_t param)
{
    switch (param) {
    case kParam_Volume: return defaultValue_volumeParam;
    case kParam_GrainSize: return defaultValue_GrainSizeParam;
    case kParam_GrainSpeed: return defaultValue_SpeedParam;
    case kParam_GrainDensity: return defaultValue_DensityParam;
    case kParam_EnvelopeType: return defaultValue_EnvelopeTypeParam;
    case kParam_FXDimension: return defaultValue_DimensionParam;
    case kParam_FXSpread: return defaultValue_SpreadParam;
    case kParam_FXDryWet: return defaultValue_DryWetParam;
    case kParam_FrequencyShift: return defaultValue_FShiftParam;
    case kParam_Magic: return defaultValue_MagicParam;
    case kParam_Attack: return defaultValue_AttackParam;
    case kParam_Release: return defaultValue_ReleaseParam;
    case kParam_Pitch: return defaultValue_PitchParam;
    case kParam_Smear: return defaultValue_ModPitchParam;
    case kParam_Depth: return defaultValue_ModDepthParam;
    case kParam_Smooth: return defaultValue_ModSmoothParam;
    default: return 0.0f;
    }
}

std::string knobResetReadout(std::uint32_t param, const ReadoutContext& c)
{
    // Going through knobReadout would show a time in msecs in free mode.
    if (param == kParam_GrainDensity)
        return densityPercent(defaultValue_DensityParam);
    return knobReadout(param, knobResetValue(param), c);
}

std::string granularModeReadout(float granularModeVal)
{
    // Any value but 0 reads as free here, while the knob texts switch only at exactly 1, so the
    // state must stay 0 or 1 for them to agree.
    return granularModeVal == 0.0f ? "\n Granulation Mode : \n fixed\n" : "\n Granulation Mode : \n free\n";
}

std::string reverseGrainReadout(float reverseGrainVal)
{
    return reverseGrainVal == 0.0f ? "\n Reverse Grain Mode : \n off\n" : "\n Reverse Grain Mode : \n on\n";
}

} // namespace quorvel::readout
