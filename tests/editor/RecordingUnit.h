#pragma once

// A stand-in instrument for the editor's tests, registered in-process: 21 parameters at
// the instrument's starting values, the sample properties kept as given, and a log of
// every property set in the order it arrived. It can be told to fail a parameter read
// or the sample-rate request, which the real instrument never does.

#include "platform/au/AudioComponent.h"

#include <set>
#include <string>
#include <vector>

namespace editortest {

struct RecordingUnitScript {
    std::vector<std::string> propertySets;   // "audio data 800", "file path /x.wav", ...
    std::set<AudioUnitParameterID> failingReads;
    bool failSampleRate = false;
    std::string storedPath;
    UInt32 loopBounds[2] = {0, 0};
};

// The one script all recording units follow (tests run one at a time).
RecordingUnitScript& recordingScript();

AudioComponent recordingUnitComponent();

} // namespace editortest
