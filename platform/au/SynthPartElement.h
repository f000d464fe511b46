#pragma once

// The part element of an instrument: the one timbre a monotimbral instrument plays on
// all its groups. It carries the element's parameters and name, like any element.

#include "platform/au/AUElement.h"

namespace quorvel {

class AUInstrumentBase;

class SynthPartElement : public AUElement {
public:
    SynthPartElement(AUInstrumentBase& audioUnit, AudioUnitElement element);  // OFF
};

}
