/*
 * Puts a channel's control state back to its defaults, either wholly or through a filter over
 * controller numbers that decides which values survive.
 */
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

void MidiControls::ResetAllControllers()
{
    // Stopping at 119 leaves the channel mode slots, 120 to 127, as last stored.
    for (UInt32 c = 0; c < 120; ++c) {
        const bool kept = c == 0 || c == 32 ||     // bank select
                          c == 7 || c == 39 ||     // volume
                          c == 10 || c == 42 ||    // pan
                          (c >= 70 && c <= 79) ||  // sound controllers
                          (c >= 91 && c <= 95);    // effect depths
        if (!kept)
            controllers_[c] = 0;
    }
    // This and the loop below must follow the clearing loop, which zeroes 11 and 98 to 101 too.
    controllers_[11] = 127;  // expression
    for (UInt32 c = 98; c <= 101; ++c)
        controllers_[c] = 127;  // no registered or non-registered parameter selected
    polyPressure_.fill(0);
    pitchWheel_ = kPitchWheelCentre;
    channelPressure_ = 0;
}

}
