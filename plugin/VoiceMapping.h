#pragma once

// The arithmetic a voice uses to turn parameter values into engine controls and mix
// gains. Each step keeps the precision the instrument's sound depends on: where a value
// is stored as single precision it is cast to float exactly there.

#include <cstdint>

namespace quorvel::voice {

// Grain size, density and envelope type: 0.9·v + 0.1 in double, handed over as float. // RT
float scaledControl(float v);

// Hertz for a note: tuning × 2^(((transpose·48 − 24) + (bend + (note − 69))) ÷ 12),
// with the semitone sum formed in single precision (all its terms are floats) and the
// rest in double. A transpose of 0.5 plays the note as it is.                  // RT
double noteFrequency(float tuning, float transpose, float bend, float notePitch);
// The two steps of noteFrequency: the transposition in semitones (transpose·48 − 24,
// single precision), and the hertz for a note transposed by that many.        // RT
float transposeSemitones(float transpose);
double transposedFrequency(float tuning, float semitones, float bend, float notePitch);

// The engines' frequency shift in hertz: v·10000 − 5000 in single precision.    // RT
float frequencyShift(float v);

// The whole part of a note velocity, taken modulo 256 (a velocity of 300 acts as 44).
// NaN, infinities and values beyond 64 bits count as 0.                          // RT
std::uint8_t velocityByte(float velocity);

// (volume × velocity) in single precision, times 0.05 in double, stored as float.
// A volume outside 0..1 (NaN included) is taken at the nearest end of the range, so
// the gain stays finite whatever a host sends.                                  // RT
float noteGain(float volume, std::uint8_t velocity);

// Attack ramp length beyond the 5 ms minimum: sampleRate × (attack × 15) samples, the
// product attack × 15 in single precision; release length beyond the 15 ms fade the
// same way. A parameter outside 0..1 (NaN included) is taken at the nearest end of
// the range, so lengths stay finite and a release always ends.                  // RT
double attackLength(double sampleRate, float attack);
double releaseLength(double sampleRate, float release);

// A parameter value limited to 0..1, NaN as 0.                                  // RT
float unitValue(float v);

} // namespace quorvel::voice
