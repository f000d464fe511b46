/*
 * Builds an instrument's part element by fixing the part scope for AUElement.
 */
#include "platform/au/SynthPartElement.h"

#include "platform/au/AUInstrumentBase.h"

namespace quorvel {

SynthPartElement::SynthPartElement(AUInstrumentBase& audioUnit, AudioUnitElement element)
    : AUElement(audioUnit, kAudioUnitScope_Part, element)
{
}

}
