// The main view's binding tables: each knob and switch with its parameter, its
// handlers and the texts its failures report. The rows are in the order the handlers
// are subscribed: knobs grain size ... smooth, switches quantize, loop, granular mode,
// reverse, reverse grain.

#include "editor/Quorvel_UIViewTables.h"

using V = Quorvel_UIView;


// In the order the value-changed, movement-ended and reset handlers are subscribed.
const Quorvel_UIView::KnobRow Quorvel_UIView::kKnobRows[16] = {
    {&V::grainSize, kParam_GrainSize, &V::handleGrainSizeChanged, &V::grainSizeMouseUp,
     &V::handleGrainSizeResetToDefault, "handleGrainSizeChanged:", "[Quorvel_UIView grainSizeChanged:] AUParameterSet()",
     "handleGrainSizeResetToDefault:", "[Quorvel_UIView grainSizeResetToDefault:] AUParameterSet()"},
    {&V::grainDensity, kParam_GrainDensity, &V::handleGrainDensityChanged, &V::grainDensityMouseUp,
     &V::handleGrainDensityResetToDefault, "handleGrainDensityChanged:",
     "[Quorvel_UIView grainDensityChanged:] AUParameterSet()", "handleGrainDensityResetToDefault:",
     "[Quorvel_UIView grainDensityResetToDefault:] AUParameterSet()"},
    {&V::grainSpeed, kParam_GrainSpeed, &V::handleGrainSpeedChanged, &V::grainSpeedMouseUp,
     &V::handleGrainSpeedResetToDefault, "handleGrainSpeedChanged:",
     "[Quorvel_UIView grainSpeedChanged:] AUParameterSet()", "handleGrainSpeedResetToDefault:",
     "[Quorvel_UIView grainSpeedResetToDefault:] AUParameterSet()"},
    {&V::grainEType, kParam_EnvelopeType, &V::handleETypeChanged, &V::eTypeMouseUp, &V::handleETypeResetToDefault,
     "handleETypeChanged:", "[Quorvel_UIView grainETypeChanged:] AUParameterSet()", "handleETypeResetToDefault:",
     "[Quorvel_UIView grainETypeResetToDefault:] AUParameterSet()"},
    {&V::dimension, kParam_FXDimension, &V::handledimensionChanged, &V::dimensionMouseUp,
     &V::handledimensionResetToDefault, "handledimensionChanged:", "[Quorvel_UIView dimensionChanged:] AUParameterSet()",
     "handledimensionResetToDefault:", "[Quorvel_UIView dimensionResetToDefault:] AUParameterSet()"},
    {&V::spread, kParam_FXSpread, &V::handlespreadChanged, &V::spreadMouseUp, &V::handlespreadResetToDefault,
     "handlespreadChanged:", "[Quorvel_UIView spreadChanged:] AUParameterSet()", "handlespreadResetToDefault:",
     "[Quorvel_UIView spreadResetToDefault:] AUParameterSet()"},
    {&V::dryWet, kParam_FXDryWet, &V::handledryWetChanged, &V::dryWetMouseUp, &V::handledryWetResetToDefault,
     "handledryWetChanged:", "[Quorvel_UIView dryWetChanged:] AUParameterSet()", "handledryWetResetToDefault:",
     "[Quorvel_UIView dryWetResetToDefault:] AUParameterSet()"},
    {&V::grainFShift, kParam_FrequencyShift, &V::handleGrainFShiftChanged, &V::fShiftMouseUp,
     &V::handleGrainFShiftResetToDefault, "handleGrainFShiftChanged:",
     "[Quorvel_UIView grainFShiftChanged:] AUParameterSet()", "handleGrainFShiftResetToDefault:",
     "[Quorvel_UIView grainFShiftResetToDefault:] AUParameterSet()"},
    {&V::grainMagic, kParam_Magic, &V::handleGrainMagicChanged, &V::grainMagicMouseUp,
     &V::handleGrainMagicResetToDefault, "handleGrainMagicChanged:",
     "[Quorvel_UIView grainMagicChanged:] AUParameterSet()", "handleGrainMagicResetToDefault:",
     "[Quorvel_UIView grainMagicResetToDefault:] AUParameterSet()"},
    {&V::masterVol, kParam_Volume, &V::handleVolumeChanged, &V::volumeMouseUp, &V::handleVolumeResetToDefault,
     "handleVolumeChanged:", "[Quorvel_UIView volumeChanged:] AUParameterSet()", "handleVolumeResetToDefault:",
     "[Quorvel_UIView volumeResetToDefault:] AUParameterSet()"},
    {&V::attack, kParam_Attack, &V::handleAttackChanged, &V::attackMouseUp, &V::handleAttackResetToDefault,
     "handleAttackChanged:", "[Quorvel_UIView attackChanged:] AUParameterSet()", "handleAttackResetToDefault:",
     "[Quorvel_UIView attackResetToDefault:] AUParameterSet()"},
    {&V::release, kParam_Release, &V::handleReleaseChanged, &V::releaseMouseUp, &V::handleReleaseResetToDefault,
     "handleReleaseChanged:", "[Quorvel_UIView releaseChanged:] AUParameterSet()", "handleReleaseResetToDefault:",
     "[Quorvel_UIView releaseResetToDefault:] AUParameterSet()"},
    {&V::pitch, kParam_Pitch, &V::handlePitchChanged, &V::pitchMouseUp, &V::handlePitchResetToDefault,
     "handlePitchChanged:", "[Quorvel_UIView pitchChanged:] AUParameterSet()", "handlePitchResetToDefault:",
     "[Quorvel_UIView pitchResetToDefault:] AUParameterSet()"},
    {&V::modPitch, kParam_Smear, &V::handleModPitchChanged, &V::modPitchMouseUp, &V::handleModPitchResetToDefault,
     "handleModPitchChanged:", "[Quorvel_UIView modPitchChanged:] AUParameterSet()", "handleModPitchResetToDefault:",
     "[Quorvel_UIView modPitchResetToDefault:] AUParameterSet()"},
    {&V::modDepth, kParam_Depth, &V::handleModDepthChanged, &V::modDepthMouseUp, &V::handleModDepthResetToDefault,
     "handleModDepthChanged:", "[Quorvel_UIView modDepthChanged:] AUParameterSet()", "handleModDepthResetToDefault:",
     "[Quorvel_UIView modDepthResetToDefault:] AUParameterSet()"},
    {&V::modSmooth, kParam_Smooth, &V::handleModSmoothChanged, &V::modSmoothMouseUp,
     &V::handleModSmoothResetToDefault, "handleModSmoothChanged:", "[Quorvel_UIView modSmoothChanged:] AUParameterSet()",
     "handleModSmoothResetToDefault:", "[Quorvel_UIView modSmoothResetToDefault:] AUParameterSet()"},
};

// buttonToggled searches these rows by parameter: kParam_Loop, for example, leads to loopButton
// and to the two texts for a failed set. Each parameter must appear once, because the search runs
// to the end and a later duplicate would win. The handler in a row must pass that row's own
// parameter to buttonToggled, or a click would read another button and set its parameter. The size
// is fixed in the class, so a new switch needs a larger count there, a field, a handler and a row;
// a count without its row leaves null pointers.
const Quorvel_UIView::ButtonRow Quorvel_UIView::kButtonRows[5] = {
    {&V::quantizeButton, kParam_GrainQuantize, &V::handleQuantizeChanged, "handleQuantizeChanged:",
     "[Quorvel_UIView quantize changed:] AUParameterSet()"},
    {&V::loopButton, kParam_Loop, &V::handleLoopOnOffChanged, "handleLoopOnOffChanged:",
     "[Quorvel_UIView loop onOff changed:] AUParameterSet()"},
    {&V::granularMode, kParam_GranularMode, &V::handleGranularModeChanged, "handleGranularModeChanged:",
     "[Quorvel_UIView granularMode changed:] AUParameterSet()"},
    {&V::reverseButton, kParam_ReverseFile, &V::handleReverseModeChanged, "handleReverseModeChanged:",
     "[Quorvel_UIView reverse changed:] AUParameterSet()"},
    {&V::reverseGrainButton, kParam_GrainReverse, &V::handleReverseGrainChanged, "handleReverseGrainChanged:",
     "[Quorvel_UIView reverseGrain changed:] AUParameterSet()"},
};
