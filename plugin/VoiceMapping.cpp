/*
 * Pure conversions from parameter and MIDI values to the gains, frequencies and frame counts a
 * voice uses; nothing is stored, so the functions can be called in any order.
 */
#include "plugin/VoiceMapping.h"

#include <algorithm>
#include <cmath>

namespace quorvel::voice {

float unitValue(float v)
{
    // NaN fails every comparison, so clamp alone would let it through.
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

float scaledControl(float v) { return static_cast<float>(0.9 * static_cast<double>(v) + 0.1); }

float transposeSemitones(float transpose) { return transpose * 48.0f - 24.0f; }

double transposedFrequency(float tuning, float semitones, float bend, float notePitch)
{
    // Pitch 81 with no bend or transposition totals 12 semitones, which doubles the tuning
    // frequency.
    const float total = semitones + (bend + (notePitch - 69.0f));
    return static_cast<double>(tuning) * std::pow(2.0, static_cast<double>(total) / 12.0);
}

double noteFrequency(float tuning, float transpose, float bend, float notePitch)
{
    return transposedFrequency(tuning, transposeSemitones(transpose), bend, notePitch);
}

float frequencyShift(float v) { return v * 10000.0f - 5000.0f; }

std::uint8_t velocityByte(float velocity)
{
    // Conversions of NaN or of values beyond the integer range are undefined.
    if (!(velocity > -9.2e18f && velocity < 9.2e18f))
        return 0;
    // Truncates, then keeps the low 8 bits: 100.7 gives 100, but 300 wraps to 44.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(velocity)) & 0xFF);
}

float noteGain(float volume, std::uint8_t velocity)
{
    const float product = unitValue(volume) * static_cast<float>(velocity);
    // Full volume reaches unity at velocity 20 and 6.35 at 127.
    return static_cast<float>(static_cast<double>(product) * 0.05);
}

double attackLength(double sampleRate, float attack)
{
    return sampleRate * static_cast<double>(unitValue(attack) * 15.0f);
}

double releaseLength(double sampleRate, float release)
{
    return sampleRate * static_cast<double>(unitValue(release) * 15.0f);
}

} // namespace quorvel::voice
