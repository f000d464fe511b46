// What the main view does when the user touches a control: set the parameter (knob
// moves framed by gesture notices, so hosts can record automation), write the read-out,
// or send a new loop region. Changes come back through the listener, which moves the
// controls (Quorvel_UIView.cpp).

#include "editor/LoopView.h"
#include "editor/Quorvel_UIViewTables.h"
#include "editor/VLButton.h"
#include "editor/VLKnob.h"
#include "platform/au/AudioComponent.h"
#include "platform/ui/AssertionHandler.h"
#include "plugin/QuorvelProperties.h"

using namespace quorvel;
namespace ui = quorvel::ui;

// Gathers what a knob's text depends on besides its own value: the remembered granular and
// quantize states and the present positions of the grain size and dry/wet knobs. It is built
// afresh for each read-out, so a switch flipped by buttonToggled counts from the next knob text
// on.
readout::ReadoutContext Quorvel_UIView::readoutContext() const
{
    // The order is positional: granular mode before quantize. Both are floats, so swapping them
    // would still compile and give wrong texts.
    return {granularModeVal, quantizeVal, grainSize->getKnobValue(), dryWet->getKnobValue()};
}

// Announces the start or end of a gesture without changing a value. It needs the unit and the
// listener, so setAU must have bound the view first.
void Quorvel_UIView::sendGesture(AudioUnitEventType type, AudioUnitParameterID param)
{
    AudioUnitEvent event{};
    event.mEventType = type;
    // A gesture event uses the parameter member of the argument. Unit, id, scope and element must
    // equal those given to AUParameterSet, or a host could not match the gesture to the change.
    event.mArgument.mParameter = {mAU, param, kAudioUnitScope_Global, 0};
    AUEventListenerNotify(mAUEventListener, this, &event);
}

// Sends one drag step: begin notice first, then the value, then the text. The closing notice comes
// from knobMovementEnded, so a drag of three steps sends three begins, three values and one end.
void Quorvel_UIView::knobValueChanged(AudioUnitParameterID param)
{
    // The result is used unchecked, so param must have a row in kKnobRows; a switch's id has none.
    const KnobRow& row = *knobRow(param);
    VLKnob* knob = this->*(row.field);
    // Read once, so that the parameter and the read-out get the same number.
    const float v = knob->getKnobValue();
    // Every drag step sends its own begin notice.
    sendGesture(kAudioUnitEvent_BeginParameterChangeGesture, param);
    const AudioUnitParameter parameter{mAU, param, kAudioUnitScope_Global, 0};
    // The knob, not this view, is named as the sender: Audio Unit listeners leave out the callback
    // only for the sending listener and object pair. The final 0 is the offset in the buffer.
    if (AUParameterSet(mAUEventListener, knob, &parameter, v, 0) != noErr)
        ui::AssertionHandler::currentHandler().handleFailureInMethod(row.changedMethod, this, "Quorvel_UIView",
                                                                     __LINE__, row.changedFailure);
    VLDisplay->setStringValue(readout::knobReadout(param, v, readoutContext()));
}

void Quorvel_UIView::knobMovementEnded(AudioUnitParameterID param)
{
    sendGesture(kAudioUnitEvent_EndParameterChangeGesture, param);
}

// The default comes from readout::knobResetValue and goes straight to the parameter; the knob's
// own value is neither read nor written here.
void Quorvel_UIView::knobResetToDefault(AudioUnitParameterID param)
{
    const KnobRow& row = *knobRow(param);
    // The knob moves when the listener reports the change; no gesture notices.
    const AudioUnitParameter parameter{mAU, param, kAudioUnitScope_Global, 0};
    if (AUParameterSet(mAUEventListener, this->*(row.field), &parameter, readout::knobResetValue(param), 0) != noErr)
        ui::AssertionHandler::currentHandler().handleFailureInMethod(row.resetMethod, this, "Quorvel_UIView",
                                                                     __LINE__, row.resetFailure);
    // No value is passed: the text follows from the parameter and the context alone.
    VLDisplay->setStringValue(readout::knobResetReadout(param, readoutContext()));
}

// Runs after the button has changed its own value. Quantize, granular mode and grain reverse also
// have a remembered state here; loop and file reverse go to the instrument only.
void Quorvel_UIView::buttonToggled(AudioUnitParameterID param)
{
    const ButtonRow* row = nullptr;
    for (const ButtonRow& r : kButtonRows)
        if (r.param == param)
            row = &r;
    // The search must have found a row, so param has to be one of the five ids in kButtonRows.
    VLButton* button = this->*(row->field);
    // The remembered state flips on its own; the listener's echo corrects it from the
    // parameter one event later should it have drifted from the button.
    const auto flip = [](float& state) { state = state == 0.0f ? 1.0f : 0.0f; };
    // With granularModeVal at 0 a click makes it 1, and the next click 0 again. This must precede
    // the read-out below, which shows the new state.
    if (param == kParam_GranularMode)
        flip(granularModeVal);
    else if (param == kParam_GrainQuantize)
        flip(quantizeVal);
    else if (param == kParam_GrainReverse)
        flip(reverseGrainVal);
    const AudioUnitParameter parameter{mAU, param, kAudioUnitScope_Global, 0};
    // The value sent is the button's own, not the remembered state.
    if (AUParameterSet(mAUEventListener, button, &parameter, float(button->getButtonValue()), 0) != noErr)
        ui::AssertionHandler::currentHandler().handleFailureInMethod(row->method, this, "Quorvel_UIView", __LINE__,
                                                                     row->failure);
    // Quantize writes no text of its own; its state shows only through readoutContext.
    if (param == kParam_GranularMode)
        VLDisplay->setStringValue(readout::granularModeReadout(granularModeVal));
    else if (param == kParam_GrainReverse)
        VLDisplay->setStringValue(readout::reverseGrainReadout(reverseGrainVal));
}

// The loop region is a property, not a parameter, so it goes out without gesture notices and
// without a read-out.
void Quorvel_UIView::handleLoopChanged(const Notification&)
{
    // Start comes before stop, as two UInt32 values, 8 bytes in all; fileHandOver sends the same
    // layout after a load.
    const UInt32 bounds[2] = {loopView->getStartAudioIndex(), loopView->getStopAudioIndex()};
    AudioUnitSetProperty(mAU, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds, sizeof bounds);
}

// Each control's own handlers, by the names the face's tables give them.
#define QUORVEL_KNOB_HANDLERS(param, changed, mouseUp, reset)                                                      \
    void Quorvel_UIView::changed(const Notification&) { knobValueChanged(param); }                                   \
    void Quorvel_UIView::mouseUp(const Notification&) { knobMovementEnded(param); }                                  \
    void Quorvel_UIView::reset(const Notification&) { knobResetToDefault(param); }

// Each line defines three members that the header declares and kKnobRows points to. The names do
// not always follow the parameter: kParam_Smear belongs to the modPitch handlers. A wrong id here
// still compiles but moves another knob's parameter.
QUORVEL_KNOB_HANDLERS(kParam_Volume, handleVolumeChanged, volumeMouseUp, handleVolumeResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_GrainSize, handleGrainSizeChanged, grainSizeMouseUp, handleGrainSizeResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_GrainDensity, handleGrainDensityChanged, grainDensityMouseUp,
                      handleGrainDensityResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_GrainSpeed, handleGrainSpeedChanged, grainSpeedMouseUp, handleGrainSpeedResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_EnvelopeType, handleETypeChanged, eTypeMouseUp, handleETypeResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_FXDimension, handledimensionChanged, dimensionMouseUp, handledimensionResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_FXSpread, handlespreadChanged, spreadMouseUp, handlespreadResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_FXDryWet, handledryWetChanged, dryWetMouseUp, handledryWetResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_FrequencyShift, handleGrainFShiftChanged, fShiftMouseUp, handleGrainFShiftResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Magic, handleGrainMagicChanged, grainMagicMouseUp, handleGrainMagicResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Attack, handleAttackChanged, attackMouseUp, handleAttackResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Release, handleReleaseChanged, releaseMouseUp, handleReleaseResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Pitch, handlePitchChanged, pitchMouseUp, handlePitchResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Smear, handleModPitchChanged, modPitchMouseUp, handleModPitchResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Depth, handleModDepthChanged, modDepthMouseUp, handleModDepthResetToDefault)
QUORVEL_KNOB_HANDLERS(kParam_Smooth, handleModSmoothChanged, modSmoothMouseUp, handleModSmoothResetToDefault)
#undef QUORVEL_KNOB_HANDLERS

void Quorvel_UIView::handleQuantizeChanged(const Notification&) { buttonToggled(kParam_GrainQuantize); }
void Quorvel_UIView::handleLoopOnOffChanged(const Notification&) { buttonToggled(kParam_Loop); }
void Quorvel_UIView::handleGranularModeChanged(const Notification&) { buttonToggled(kParam_GranularMode); }
// Reverses the file's playback parameter, kParam_ReverseFile; the grains have their own,
// kParam_GrainReverse, in the next handler.
void Quorvel_UIView::handleReverseModeChanged(const Notification&) { buttonToggled(kParam_ReverseFile); }
void Quorvel_UIView::handleReverseGrainChanged(const Notification&) { buttonToggled(kParam_GrainReverse); }
