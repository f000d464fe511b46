#pragma once

// What a note's own expression adds to the controls its voice hands the engines: a
// bend in semitones, a pressure that acts as a later velocity, and a slide that moves
// one parameter for this note only. A note without expression (no MPE, no pressure,
// no slide) plays exactly as the parameters and its velocity say.

#include "platform/au/AudioUnitTypes.h"

namespace quorvel {

struct NoteExpression {
    // Semitones added to the note number (the channel's wheel, or in MPE the member
    // channel's wheel plus the manager channel's).
    Float32 bend = 0.0f;
    // 0 to 127, a velocity the key's or the member channel's pressure asks for: the
    // note sounds at the larger of its velocity and this, so pressing harder swells
    // it and letting go returns it to where it was struck.
    Float32 pressure = 0.0f;
    // −1 to +1, added to the parameter slideParameter (and the sum kept in 0..1).
    Float32 slide = 0.0f;
    AudioUnitParameterID slideParameter = 0;

    // The parameter value this note plays for `id`, given the instrument's value. // RT
    AudioUnitParameterValue adjust(AudioUnitParameterID id, AudioUnitParameterValue value) const
    {
        if (slide == 0.0f || id != slideParameter)
            return value;
        const AudioUnitParameterValue moved = value + slide;
        return moved < 0.0f ? 0.0f : (moved > 1.0f ? 1.0f : moved);
    }
};

} // namespace quorvel
