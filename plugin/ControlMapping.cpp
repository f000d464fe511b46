/*
 * Turns one set of raw parameter values into engine controls and voice amounts, and derives the
 * grain envelope's key by running that same mapping on a set where just grain size and envelope
 * type are filled in.
 */
#include "plugin/ControlMapping.h"

#include "engine/QuorvelCore.h"
#include "plugin/VoiceMapping.h"

namespace quorvel {

VoiceControls mapControls(const ParameterValues& p, double sampleRate)
{
    VoiceControls v;
    EngineControls& e = v.engine;
    e.modDepth = p[kParam_Depth];
    e.modSmooth = p[kParam_Smooth];
    e.grainSize = voice::scaledControl(p[kParam_GrainSize]);
    e.density = voice::scaledControl(p[kParam_GrainDensity]);
    e.speed = p[kParam_GrainSpeed];
    e.eType = voice::scaledControl(p[kParam_EnvelopeType]);
    e.granularMode = isOn(p[kParam_GranularMode]);
    e.quantize = isOn(p[kParam_GrainQuantize]);
    e.fileReverse = isOn(p[kParam_ReverseFile]);
    e.grainReverse = isOn(p[kParam_GrainReverse]);
    e.loopActive = isOn(p[kParam_Loop]);
    e.rndAmount = p[kParam_Magic];
    e.dryWet = p[kParam_FXDryWet];
    e.shift = voice::frequencyShift(p[kParam_FrequencyShift]);
    e.spread = p[kParam_FXSpread];
    e.clip = p[kParam_FXDimension];

    v.pitchSemitones = voice::transposeSemitones(p[kParam_Pitch]);
    v.smearSemitones = voice::transposeSemitones(p[kParam_Smear]);
    v.volume = p[kParam_Volume];
    v.attackFrames = voice::attackLength(sampleRate, p[kParam_Attack]);
    v.releaseFrames = voice::releaseLength(sampleRate, p[kParam_Release]);
    // Takes the already scaled grain size, not the raw parameter, and the rate narrowed to float;
    // a different precision here could round to another length and so name another envelope.
    v.grainLength = QuorvelCore::grainLengthFor(e.grainSize, static_cast<float>(sampleRate));
    return v;
}

GrainEnvelopeKey grainEnvelopeFor(float grainSize, float envelopeType, double sampleRate)
{
    // The other parameters stay zero, which is harmless because grainLength and eType depend on
    // these two values and the sample rate alone.
    ParameterValues values{};
    values[kParam_GrainSize] = grainSize;
    values[kParam_EnvelopeType] = envelopeType;
    const VoiceControls c = mapControls(values, sampleRate);
    return {c.grainLength, c.engine.eType};
}

} // namespace quorvel
