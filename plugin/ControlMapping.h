#pragma once

// The one mapping from the instrument's 21 parameter values to what a voice and its
// two grain engines play for a slice. The voice uses it every slice, and the envelope
// preparation uses it to know which envelope the engines will ask for: both get the
// same numbers because there is no second copy of the arithmetic.

#include "engine/EngineControls.h"
#include "plugin/QuorvelParameters.h"

#include <array>
#include <cstdint>

namespace quorvel {

// The parameter values of one slice, indexed by parameter id, read once.
using ParameterValues = std::array<float, kNumberOfParameters>;

// What a slice of a voice plays, before the note is known.
struct VoiceControls {
    // Both engines' controls, but for what the note decides: `pitch` and `modPitch`
    // (from the note, its bend and the two transpositions below) and the loop bounds
    // (the voice's own) are left at 0.
    EngineControls engine;
    float pitchSemitones = 0.0f;  // transposition of the playback pitch
    float smearSemitones = 0.0f;  // transposition of the ring-modulator pitch
    float volume = 0.0f;          // the Volume parameter as it is
    double attackFrames = 0.0;    // attack ramp beyond its 5 ms minimum
    double releaseFrames = 0.0;   // release beyond its 15 ms fade
    // The grain length the engines take from `engine.grainSize` at this rate: with
    // `engine.eType` it names the grain envelope they will play.
    std::uint32_t grainLength = 0;
};

// `sampleRate` is the voice's; the engines run at it in single precision.      // CT RT
VoiceControls mapControls(const ParameterValues& values, double sampleRate);

// The grain envelope the engines play for a Grain Size and an Envelope Type value:
// the `grainLength` and `engine.eType` that mapControls gives for them.         // CT RT
struct GrainEnvelopeKey {
    std::uint32_t length = 0;
    float type = 0.0f;
};
GrainEnvelopeKey grainEnvelopeFor(float grainSize, float envelopeType, double sampleRate);

} // namespace quorvel
