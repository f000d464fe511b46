#pragma once

// Where every control of the editor face sits, which image it shows and what the face
// prints beside it. The main view builds the face from these tables and the image
// generator in resources/ draws the background from the same ones, so a label can never
// drift away from its knob.
//
// Points, origin at the face's bottom-left corner, y upward. The tables list the
// controls in the order they are added to the main view: later ones lie on top.
// Plain data only; nothing here needs the view toolkit.

#include <array>
#include <cstdint>

namespace quorvel::face {

inline constexpr double kFaceWidth = 1050.0;   // the background's pixel width
inline constexpr double kFaceHeight = 480.0;   // the upper knob row ends at 470
inline constexpr double kKnobSide = 90.0;

inline constexpr const char* kBackgroundImage = "quorBG_1.1_2.tiff";
inline constexpr const char* kStandardKnobStrip = "quorKnob_1.1_2.tiff";
inline constexpr const char* kBidirectionalKnobStrip = "knobBidirectional.tiff";
inline constexpr const char* kDefaultKnobStrip = "quorKnob3.tiff";
inline constexpr const char* kToggleOnImage = "toggleButtonPressed_1.1.tiff";
// The Load button of the view description, drawn in the face's look.
inline constexpr const char* kLoadButtonImage = "quorLoadButton.tiff";
inline constexpr const char* kLoadButtonPressedImage = "quorLoadButtonPressed.tiff";

// Frames per strip. The knob moves one frame per point of vertical drag, so the count
// is also the drag distance that sweeps the whole range. An odd count puts a frame
// exactly on the centre value 0.5 (frame floor((N - 1) * 0.5) = (N - 1) / 2).
inline constexpr int kStandardKnobFrames = 129;
inline constexpr int kBidirectionalKnobFrames = 129;
inline constexpr int kDefaultKnobFrames = 254;

enum class KnobStrip { standard, bidirectional };

// Parameter identifiers as the instrument publishes them (kParam_Volume = 0 ...).
struct KnobPlace {
    const char* field;       // the main view's field
    double x, y;             // bottom-left corner of the 90 x 90 frame
    KnobStrip strip;
    std::uint32_t parameter;
    const char* label;       // printed under the knob
};

inline constexpr std::array<KnobPlace, 16> kKnobs{{
    {"masterVol", 948, 380, KnobStrip::standard, 0, "VOLUME"},
    {"grainSize", 6, 225, KnobStrip::standard, 1, "SIZE"},
    {"grainDensity", 86, 225, KnobStrip::standard, 3, "DENSITY"},
    {"grainSpeed", 166, 225, KnobStrip::standard, 2, "SPEED"},
    {"grainEType", 246, 225, KnobStrip::standard, 4, "ENVELOPE"},
    {"dimension", 709, 225, KnobStrip::standard, 5, "DIMENSION"},
    {"spread", 789, 225, KnobStrip::standard, 6, "SPREAD"},
    {"dryWet", 949, 225, KnobStrip::standard, 7, "DRY / WET"},
    {"grainFShift", 869, 225, KnobStrip::bidirectional, 8, "FREQ SHIFT"},
    {"grainMagic", 869, 380, KnobStrip::standard, 9, "MAGIC"},
    {"attack", 709, 380, KnobStrip::standard, 15, "ATTACK"},
    {"release", 789, 380, KnobStrip::standard, 16, "RELEASE"},
    {"pitch", 326, 225, KnobStrip::bidirectional, 17, "PITCH"},
    {"modPitch", 436, 225, KnobStrip::bidirectional, 18, "SMEAR"},
    {"modDepth", 517, 225, KnobStrip::standard, 19, "DEPTH"},
    {"modSmooth", 596, 225, KnobStrip::standard, 20, "SMOOTH"},
}};

struct ButtonPlace {
    const char* field;
    double x, y, width, height;
    const char* offImage;    // "" for the small toggles, which have no off image
    const char* onImage;
    std::uint32_t parameter;
    const char* label;       // printed on the big buttons' faces, above the toggles
};

inline constexpr std::array<ButtonPlace, 5> kButtons{{
    {"quantizeButton", 182, 350, 90, 40, "quorQuantizeButton_1.1.tiff", "quorQuantizeButtonPressed_1.1.tiff", 11,
     "QUANTIZE"},
    {"granularMode", 160, 291, 26, 26, "", kToggleOnImage, 13, "FREE MODE"},
    {"reverseButton", 92, 350, 90, 40, "quorReverseButton_1.1.tiff", "quorReverseButtonPressed_1.1.tiff", 10,
     "REVERSE"},
    {"loopButton", 272, 350, 90, 40, "quorLoopButton_1.1.tiff", "quorLoopButtonPressed_1.1.tiff", 12, "LOOP"},
    {"reverseGrainButton", 80, 291, 26, 26, "", kToggleOnImage, 14, "REV GRAIN"},
}};

// The waveform and loop views span the face's width at its bottom.
inline constexpr double kSampleViewY = 4.0;
inline constexpr double kSampleViewHeight = 187.0;

// Groups of the lower row, printed as section headings over the knobs.
struct Section {
    const char* title;
    double left, right;      // x range of the heading rule
};

inline constexpr std::array<Section, 4> kSections{{
    {"GRAIN", 8, 322},
    {"PITCH", 336, 416},
    {"RING MOD", 446, 686},
    {"SPECTRAL", 719, 1042},
}};

} // namespace quorvel::face
