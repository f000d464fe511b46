#pragma once

// An instrument with one timbre: every group (by default 16, one per MIDI channel)
// plays the same voices, and there is one part. Note starts ignore the instrument
// identifier. A subclass is typically built with no input and one output:
//
//   MyInstrument(AudioComponentInstance instance)
//       : AUMonotimbralInstrumentBase(instance, 0, 1) {}

#include "platform/au/AUInstrumentBase.h"

namespace quorvel {

class AUMonotimbralInstrumentBase : public AUInstrumentBase {
public:
    static constexpr UInt32 kDefaultGroups = 16;

    AUMonotimbralInstrumentBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                                UInt32 numGroups = kDefaultGroups, UInt32 numParts = 1);  // OFF
};

}
