#include "platform/au/MidiControls.h"

namespace quorvel {

void MidiControls::Reset()
{
    controllers_.fill(0);
    polyPressure_.fill(0);
    pitchWheel_ = kPitchWheelCentre;
    channelPressure_ = 0;
    program_ = 0;
}

}
