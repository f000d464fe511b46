/*
 * Passes its arguments unchanged to AUInstrumentBase, which does all the work; no state or
 * behaviour is added here.
 */
#include "platform/au/AUMonotimbralInstrumentBase.h"

namespace quorvel {

AUMonotimbralInstrumentBase::AUMonotimbralInstrumentBase(AudioComponentInstance instance, UInt32 numInputs,
                                                         UInt32 numOutputs, UInt32 numGroups, UInt32 numParts)
    : AUInstrumentBase(instance, numInputs, numOutputs, numGroups, numParts)
{
}

}
