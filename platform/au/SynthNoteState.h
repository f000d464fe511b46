#pragma once

// The states a note passes through, numbered so that a comparison tells the voice what
// it needs: below kNumberOfActiveNoteStates the note is sounding as if its key were
// down (attacked, or held by a pedal); released and fast-released notes are fading;
// from kNumberOfSoundingNoteStates on the voice is silent. The render loop walks the
// sounding states in this order.

#include "platform/cf/PlainTypes.h"

namespace quorvel {

enum SynthNoteState : UInt32 {
    kNoteState_Attacked = 0,
    kNoteState_Sostenutoed = 1,
    kNoteState_ReleasedButSostenutoed = 2,
    kNoteState_ReleasedButSustained = 3,
    kNoteState_Released = 4,
    kNoteState_FastReleased = 5,
    kNoteState_Free = 6,
    kNoteState_Unset = 7,

    kNumberOfActiveNoteStates = 4,
    kNumberOfSoundingNoteStates = 6,
};

}
