#pragma once

// A voice's level: the linear attack ramp, the release and fast-release fades, and how
// each mixes the engines' stereo output into the host's buffers. Plain arithmetic on
// arrays, apart from the voice that owns it, so every step can be checked exactly.
//
// The attack runs from 0 towards 1 over attackMinSamples + attack length samples, in
// single precision; afterwards the voice plays at full gain while the level stays at
// the last ramp value. A release runs linearly, in double precision, from the level
// reached so far down to zero or below; the note ends at the first frame that finds
// the level there before its step.

#include <cstdint>

namespace quorvel {

class NoteEnvelope {
public:
    static constexpr std::uint32_t kNoEnd = 0xFFFFFFFFu;

    // For a sample rate: the 15 ms fade and the 5 ms minimum attack, counted in whole
    // milliseconds' worth of samples of the rate as single precision; counters to 0. // OFF
    void prepare(double sampleRate);

    // A sounding note: adds renderLeft × ramp × gain into left (and the same for the
    // right channel when `right` is not null).                                       // RT
    void mixAttack(float* left, float* right, const float* renderLeft, const float* renderRight,
                   std::uint32_t frames, float gain, double attackLength);

    // A released note, fading over fastReleaseSamples + releaseLength samples. Answers
    // the first frame at which the level was already at or below zero, or kNoEnd. // RT
    std::uint32_t mixRelease(float* left, float* right, const float* renderLeft, const float* renderRight,
                             std::uint32_t frames, float gain, double releaseLength);

    // A stolen note, fading over fastReleaseSamples whatever the release length. // RT
    std::uint32_t mixFastRelease(float* left, float* right, const float* renderLeft, const float* renderRight,
                                 std::uint32_t frames, float gain);

    // After the note ended: the next note ramps up from 0 again.                  // RT
    void restartAttack() { attackCounter_ = 0.0f; }

    double level() const { return level_; }                          // RT
    float attackCounter() const { return attackCounter_; }           // RT
    float attackEnvelope() const { return attackEnvelope_; }         // RT
    float fastReleaseSamples() const { return fastReleaseSamples_; } // CT RT
    float attackMinSamples() const { return attackMinSamples_; }     // CT RT

private:
    // One step of a fade: a fade of less than one sample (rates below 1 kHz) takes one.
    static double fadeStep(double length);

    double level_ = 0.0;
    float fastReleaseSamples_ = 0.0f;
    float attackMinSamples_ = 0.0f;
    float attackCounter_ = 0.0f;
    float attackEnvelope_ = 0.0f;
};

} // namespace quorvel
