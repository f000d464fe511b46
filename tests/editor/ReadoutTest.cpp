/*
 * Compares the text shown for a knob with literal strings, down to spaces and line breaks. A text
 * depends on the parameter id, the value and a ReadoutContext, whose granular mode and quantize
 * state choose between forms, while its grain size and dry/wet feed the free-mode times. Tables of
 * cases run through knobReadout and knobResetReadout; further tests pin the unrounded numbers, the
 * reset values against the parameter table, and input outside the range.
 */
#include "editor/Readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorvel::readout {
namespace {

// One table row. The reset table leaves v at 0, since knobResetReadout takes no value.
struct Case {
    const char* what;
    std::uint32_t param;
    float v;
    ReadoutContext context;
    std::string expected;
};

// The initialisers run in the order granular mode, quantize state, grain size, dry/wet.
constexpr ReadoutContext kPlain{};
constexpr ReadoutContext kQuantized{0.0f, 1.0f, 0.0f, 0.0f};
// Size 0.8 is a grain of 195.646 ms. The expected distances at speed s = 0.4286 fit a quarter of
// that over a speed factor: 48.91 / 0.4490 = 108.9 dry, with the factor 1.9 s^2 + 0.1, and 48.91 /
// 1.0001 = 48.9 wet, with 4.9 s^2 + 0.1.
constexpr ReadoutContext kFreeDry{1.0f, 0.0f, 0.8f, 0.0f};
constexpr ReadoutContext kFreeWet{1.0f, 0.0f, 0.8f, 0.3f};

TEST(Readout, KnobTextsAsTheUserReadsThem)
{
    // NaN fails every ordered comparison, so which way a switch falls depends on how the condition
    // is written. The rows below fix it as quantized for the quantize state and dry for dry/wet.
    const float nan = std::nanf("");
    // Grain size follows (v + 0.0001)^2 x 290 + 10, which gives 82.5 at 0.5, shown as 83. Density
    // follows (3.75 v^2 + 0.25) x 100, from 25 to 400. Pitch fits 48 v - 24, so 0.75 is 12
    // semitones. Quantized speed moves in steps, with a boundary at 1/16 = 0.0625: just below it
    // reads 16.60, at it 25.00.
    const Case cases[] = {
        {"grain size 0", kParam_GrainSize, 0.0f, kPlain, "\n grain size \n 10 msecs \n"},
        {"grain size 0.5", kParam_GrainSize, 0.5f, kPlain, "\n grain size \n 83 msecs \n"},
        {"grain size 0.8, the whole text", kParam_GrainSize, 0.8f, kPlain, "\n grain size \n 196 msecs \n"},
        {"grain size 1", kParam_GrainSize, 1.0f, kPlain, "\n grain size \n 300 msecs \n"},
        {"density 0.4472", kParam_GrainDensity, 0.4472f, kPlain, "\n grain density \n 100.0 %\n"},
        {"density 0", kParam_GrainDensity, 0.0f, kPlain, "\n grain density \n 25.0 %\n"},
        {"density 1", kParam_GrainDensity, 1.0f, kPlain, "\n grain density \n 400.0 %\n"},
        {"density, free mode", kParam_GrainDensity, 0.4472f, kFreeDry, "\n grain density \n 19.56 msecs"},
        {"density, mode 0.5 is not free", kParam_GrainDensity, 0.4472f, {0.5f, 0.0f, 0.8f, 0.0f},
         "\n grain density \n 100.0 %\n"},
        {"speed 0.4286", kParam_GrainSpeed, 0.4286f, kPlain, "\n grain speed \n 100.01 %\n"},
        {"speed 0", kParam_GrainSpeed, 0.0f, kPlain, "\n grain speed \n 10.00 %\n"},
        {"speed 1", kParam_GrainSpeed, 1.0f, kPlain, "\n grain speed \n 500.00 %\n"},
        {"quantized 0.4286", kParam_GrainSpeed, 0.4286f, kQuantized, "\n grain speed \n 66.60 %\n"},
        {"quantized 0.5", kParam_GrainSpeed, 0.5f, kQuantized, "\n grain speed \n 100.00 %\n"},
        {"quantized 0.0624", kParam_GrainSpeed, 0.0624f, kQuantized, "\n grain speed \n 16.60 %\n"},
        {"quantized 0.0625", kParam_GrainSpeed, 0.0625f, kQuantized, "\n grain speed \n 25.00 %\n"},
        {"quantized 1", kParam_GrainSpeed, 1.0f, kQuantized, "\n grain speed \n 600.00 %\n"},
        {"quantize state 0.5 counts as quantized", kParam_GrainSpeed, 0.5f, {0.0f, 0.5f, 0.0f, 0.0f},
         "\n grain speed \n 100.00 %\n"},
        {"quantize state NaN counts as quantized", kParam_GrainSpeed, 0.0625f, {0.0f, nan, 0.0f, 0.0f},
         "\n grain speed \n 25.00 %\n"},
        {"free mode wins over quantize", kParam_GrainSpeed, 0.4286f, {1.0f, 1.0f, 0.8f, 0.0f},
         "\n grain distance \n 108.9 msecs"},
        {"grain distance, dry", kParam_GrainSpeed, 0.4286f, kFreeDry, "\n grain distance \n 108.9 msecs"},
        {"grain distance, wet", kParam_GrainSpeed, 0.4286f, kFreeWet, "\n grain distance \n 48.9 msecs"},
        {"grain distance, dry/wet NaN counts as dry", kParam_GrainSpeed, 0.4286f, {1.0f, 0.0f, 0.8f, nan},
         "\n grain distance \n 108.9 msecs"},
        {"volume 0", kParam_Volume, 0.0f, kPlain, "\n volume \n -inf dB \n"},
        {"volume 0.5", kParam_Volume, 0.5f, kPlain, "\n volume \n -3.01 dB \n"},
        {"volume 1", kParam_Volume, 1.0f, kPlain, "\n volume \n 0.00 dB \n"},
        {"envelope type ends with the number", kParam_EnvelopeType, 0.123f, kPlain, "\n envelope type \n 0.12"},
        {"dimension", kParam_FXDimension, 0.25f, kPlain, "\n dimension amount\n 0.25"},
        {"spread", kParam_FXSpread, 0.5f, kPlain, "\n spread amount \n 0.50"},
        {"dry/wet", kParam_FXDryWet, 1.0f, kPlain, "\n dry/wet \n 1.00"},
        {"freq shift", kParam_FrequencyShift, 0.5f, kPlain, "\n freq shift \n 0.50"},
        {"magic", kParam_Magic, 0.75f, kPlain, "\n magnetic wizard \n 0.75"},
        {"attack 0.5", kParam_Attack, 0.5f, kPlain, "\n attack \n 7.50  sec \n"},
        {"release 1", kParam_Release, 1.0f, kPlain, "\n release \n 15.00  sec \n"},
        {"pitch 0.75", kParam_Pitch, 0.75f, kPlain, "\n pitch \n 12.0  sem \n"},
        {"pitch 0", kParam_Pitch, 0.0f, kPlain, "\n pitch \n -24.0  sem \n"},
        {"smear 0.25", kParam_Smear, 0.25f, kPlain, "\n smear \n -50.0  % \n"},
        {"depth", kParam_Depth, 0.333f, kPlain, "\n depth \n 33.3  % \n"},
        {"smooth", kParam_Smooth, 1.0f, kPlain, "\n smooth \n 100.0  % \n"},
        {"a switch has no knob text", kParam_Loop, 1.0f, kPlain, ""},
        {"an unknown id has no text", 21, 0.5f, kPlain, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(knobReadout(c.param, c.v, c.context), c.expected);
    }
}

TEST(Readout, ResetTextsShowTheResetValues)
{
    // Density differs from knobReadout here: in free mode the reset text keeps the percentage,
    // while the speed text does follow the mode, the quantize state and dry/wet.
    const Case cases[] = {
        {"volume", kParam_Volume, 0, kPlain, "\n volume \n -4.81 dB \n"},
        {"grain size", kParam_GrainSize, 0, kPlain, "\n grain size \n 196 msecs \n"},
        {"density", kParam_GrainDensity, 0, kPlain, "\n grain density \n 100.0 %\n"},
        {"density in free mode keeps the percentage", kParam_GrainDensity, 0, kFreeDry,
         "\n grain density \n 100.0 %\n"},
        {"speed", kParam_GrainSpeed, 0, kPlain, "\n grain speed \n 100.01 %\n"},
        {"speed quantized", kParam_GrainSpeed, 0, kQuantized, "\n grain speed \n 66.60 %\n"},
        {"speed free, dry", kParam_GrainSpeed, 0, kFreeDry, "\n grain distance \n 108.9 msecs"},
        {"speed free, wet", kParam_GrainSpeed, 0, kFreeWet, "\n grain distance \n 48.9 msecs"},
        {"envelope type", kParam_EnvelopeType, 0, kPlain, "\n envelope type \n 0.50"},
        {"dimension", kParam_FXDimension, 0, kPlain, "\n dimension amount\n 0.00"},
        {"freq shift", kParam_FrequencyShift, 0, kPlain, "\n freq shift \n 0.50"},
        {"attack", kParam_Attack, 0, kPlain, "\n attack \n 0.00  sec \n"},
        {"pitch", kParam_Pitch, 0, kPlain, "\n pitch \n 0.0  sem \n"},
        {"smear", kParam_Smear, 0, kPlain, "\n smear \n 0.0  % \n"},
        {"smooth", kParam_Smooth, 0, kPlain, "\n smooth \n 0.0  % \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(knobResetReadout(c.param, c.context), c.expected);
    }
}

TEST(Readout, ResetNumbersBeforeRounding)
{
    // The numbers behind the reset texts, worked out from the single-precision values.
    EXPECT_DOUBLE_EQ(10.0 * std::log10(double(knobResetValue(kParam_Volume))), -4.814860428648006);
    // Widened to double before the sum, whereas the density below stays a float and is squared in
    // single precision. The expected digits depend on this, as EXPECT_DOUBLE_EQ allows just 4
    // units in the last place.
    const double g = knobResetValue(kParam_GrainSize);
    EXPECT_DOUBLE_EQ((g + 0.0001) * (g + 0.0001) * 290.0 + 10.0, 195.6464084320025);
    const float d = knobResetValue(kParam_GrainDensity);
    EXPECT_DOUBLE_EQ((double(d * d) * 3.75 + 0.25) * 100.0, 99.99544136226177);
    const double s = knobResetValue(kParam_GrainSpeed);
    EXPECT_DOUBLE_EQ(4.9 * s * s + 0.1, 1.0001200596792192);
    // The factor above is the plain speed, shown as 100.01 %; this one has the smaller range, 0.1
    // to 2.
    EXPECT_DOUBLE_EQ(1.9 * s * s + 0.1, 0.4490261455899013);
    EXPECT_FLOAT_EQ(knobResetValue(kParam_Volume), 0.33f);
    EXPECT_FLOAT_EQ(knobResetValue(kParam_Loop), 0.0f);
}

TEST(Readout, ResetValuesAreWhatANewInstanceStartsWith)
{
    int knobs = 0;
    for (const ParameterSpec& parameter : kParameters) {
        // An empty text marks a parameter without a knob, so switches are left out here.
        if (knobReadout(parameter.id, 0.5f, kPlain).empty())
            continue;
        SCOPED_TRACE(parameter.name);
        EXPECT_EQ(knobResetValue(parameter.id), parameter.constructionValue);
        ++knobs;
    }
    // Keeps the loop from passing because it skipped too much; a new knob parameter has to raise
    // this number.
    EXPECT_EQ(knobs, 16);
}

TEST(Readout, QuantizedSpeedNeverIndexesPastTheTable)
{
    // Values past either end take the nearest table entry, and NaN takes the first. NaN needs its
    // own care, because converting it to an integer is undefined in C++ and could give any index.
    EXPECT_EQ(knobReadout(kParam_GrainSpeed, 7.0f, kQuantized), "\n grain speed \n 600.00 %\n");
    EXPECT_EQ(knobReadout(kParam_GrainSpeed, -1.0f, kQuantized), "\n grain speed \n 16.60 %\n");
    EXPECT_EQ(knobReadout(kParam_GrainSpeed, std::nanf(""), kQuantized), "\n grain speed \n 16.60 %\n");
}

TEST(Readout, ModeSwitchTexts)
{
    // These two functions take the bare value and no context; the checks cover 0 and 1.
    EXPECT_EQ(granularModeReadout(0.0f), "\n Granulation Mode : \n fixed\n");
    EXPECT_EQ(granularModeReadout(1.0f), "\n Granulation Mode : \n free\n");
    EXPECT_EQ(reverseGrainReadout(0.0f), "\n Reverse Grain Mode : \n off\n");
    EXPECT_EQ(reverseGrainReadout(1.0f), "\n Reverse Grain Mode : \n on\n");
}

} // namespace
} // namespace quorvel::readout
