#pragma once

#include "host/render/MidiEvent.h"
#include "host/render/RenderOptions.h"

#include <vector>

namespace quorvel {

// The built-in demo's performance: a short motif, a four-note chord that the pitch
// wheel lifts by a fourth and lets down again, a low note and a high one, and a long
// release that lets the cloud fade. Times in seconds, MIDI channel 1.
std::vector<TimedMidiEvent> demoPhrase();            // CT

// The settings the demo starts from (a gentle attack, a long release, some grain
// randomness); the user's --param values are applied after them.
std::vector<ParameterSetting> demoParameters();      // CT

} // namespace quorvel
