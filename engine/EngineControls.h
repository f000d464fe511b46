#pragma once

#include <cstdint>

namespace quorvel {

// Every control of one grain engine for one block, as QuorvelCore::setControls takes
// them: the values its twenty setters carry, in the units the setters take. The voice
// fills one from the instrument's parameters and its note (plugin/ControlMapping.h);
// an engine on its own can be driven with one as well.
struct EngineControls {
    float pitch = 0.0f;         // playback frequency of the note, Hz
    float modPitch = 0.0f;      // ring-modulator frequency, Hz
    float modDepth = 0.0f;      // 0 .. 1
    float modSmooth = 0.0f;     // 0 .. 1
    float grainSize = 0.1f;     // 0.1 .. 1: the grain lasts 10 + 290·v² ms
    float density = 0.1f;       // 0.1 .. 1
    float speed = 0.0f;         // 0 .. 1
    float eType = 0.5f;         // envelope type, 0.1 .. 1
    bool granularMode = false;
    bool quantize = false;
    bool fileReverse = false;
    bool grainReverse = false;
    bool loopActive = false;
    std::uint32_t loopStart = 0;  // frames of the play region, stop exclusive
    std::uint32_t loopStop = 0;
    float rndAmount = 0.0f;     // scatter, 0 .. 1
    float dryWet = 0.0f;        // spectral effect, 0 .. 1
    float shift = 0.0f;         // frequency shift, Hz
    float spread = 0.0f;        // phase spread, 0 .. 1
    float clip = 0.0f;          // spectral clip, 0 .. 1
};

} // namespace quorvel
