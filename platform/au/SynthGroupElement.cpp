/*
 * Moves a group's notes between per-state lists as keys, pedals and mode messages arrive, and
 * renders whatever the lists hold. Control changes update the stored controller first and then act
 * on the lists; a note let go passes through the sustain check, which either parks it or releases
 * it. Notes end up back with the instrument when they are killed here, while forgetting them
 * merely empties the lists.
 */
#include "platform/au/SynthGroupElement.h"

#include "platform/au/AUInstrumentBase.h"

namespace quorvel {

// Substituting a fresh state for null keeps controls_ non-null, which the other methods rely on
// without checking.
SynthGroupElement::SynthGroupElement(AUInstrumentBase& audioUnit, AudioUnitElement element,
                                     std::unique_ptr<MidiControls> controls)
    : AUElement(audioUnit, kAudioUnitScope_Group, element),
      instrument_(audioUnit),
      controls_(controls != nullptr ? std::move(controls) : std::make_unique<MidiControls>())
{
}

// The voices belong to the instrument; lists still linked here are only forgotten.
SynthGroupElement::~SynthGroupElement() = default;

// The state indexes the array unchecked, so it must be below kNumberOfSoundingNoteStates. Loops
// here that drain a list through First() end only because this takes the note out of its former
// list.
void SynthGroupElement::moveNote(SynthNote& note, UInt32 state)
{
    note.state_ = state;
    note.group_ = this;
    lists_[state].InsertByStart(note);
}

// Reads the pedal as stored at this moment, so callers must update the controller before letting
// notes go. Release is called once the note is already in the released list.
void SynthGroupElement::releaseOrSustain(SynthNote& note, UInt32 frame)
{
    if (controls_->IsSustainOn()) {
        moveNote(note, kNoteState_ReleasedButSustained);
        return;
    }
    moveNote(note, kNoteState_Released);
    note.Release(frame);
}

// Walks both lists to the end, so two notes started with the same identifier are both let go. The
// successor is read before a note moves, because moving relinks it. Sostenuto-held notes are
// parked without looking at the sustain pedal; that check waits until sostenutoUp.
void SynthGroupElement::NoteOff(NoteInstanceID noteID, UInt32 frame)
{
    for (SynthNote* note = lists_[kNoteState_Attacked].First(); note != nullptr;) {
        SynthNote* next = SynthNoteList::Next(*note);
        if (note->noteID_ == noteID)
            releaseOrSustain(*note, frame);
        note = next;
    }
    for (SynthNote* note = lists_[kNoteState_Sostenutoed].First(); note != nullptr;) {
        SynthNote* next = SynthNoteList::Next(*note);
        if (note->noteID_ == noteID)
            moveNote(*note, kNoteState_ReleasedButSostenutoed);
        note = next;
    }
}

void SynthGroupElement::sustainUp(UInt32 frame)
{
    SynthNoteList& waiting = lists_[kNoteState_ReleasedButSustained];
    while (SynthNote* note = waiting.First()) {
        moveNote(*note, kNoteState_Released);
        note->Release(frame);
    }
}

void SynthGroupElement::sostenutoDown()
{
    SynthNoteList& attacked = lists_[kNoteState_Attacked];
    while (SynthNote* note = attacked.First())
        moveNote(*note, kNoteState_Sostenutoed);
}

// Notes whose keys are still down become ordinary attacked notes again, so a later note-off or
// sostenuto press finds them. Those already let go face the sustain pedal now: with controller 64
// at 127 they move on to kNoteState_ReleasedButSustained instead of being released.
void SynthGroupElement::sostenutoUp(UInt32 frame)
{
    SynthNoteList& held = lists_[kNoteState_Sostenutoed];
    while (SynthNote* note = held.First())
        moveNote(*note, kNoteState_Attacked);
    SynthNoteList& waiting = lists_[kNoteState_ReleasedButSostenutoed];
    while (SynthNote* note = waiting.First())
        releaseOrSustain(*note, frame);
}

void SynthGroupElement::allNotesOff(UInt32 frame)
{
    SynthNoteList& attacked = lists_[kNoteState_Attacked];
    while (SynthNote* note = attacked.First())
        releaseOrSustain(*note, frame);
    SynthNoteList& held = lists_[kNoteState_Sostenutoed];
    while (SynthNote* note = held.First())
        moveNote(*note, kNoteState_ReleasedButSostenutoed);
}

// The loop restarts from First() after each note, so it depends on freeNote unlinking the note
// from this list. Stored controllers are left alone.
void SynthGroupElement::AllSoundOff(UInt32 frame)
{
    for (SynthNoteList& list : lists_) {
        while (SynthNote* note = list.First()) {
            note->Kill(frame);
            instrument_.freeNote(*note);
        }
    }
}

void SynthGroupElement::ControlChange(UInt8 controller, UInt8 value, UInt32 frame)
{
    controller &= 0x7F;
    value &= 0x7F;
    // The pedal states are taken before the store so that crossings of 64 can be told from mere
    // changes: sustain going from 127 to 70 does nothing, and from 70 to 63 lifts the pedal.
    const bool sustainWasOn = controls_->IsSustainOn();
    const bool sostenutoWasOn = controls_->IsSostenutoOn();
    controls_->SetController(controller, value);
    switch (controller) {
    case MidiControls::kController_Sustain:
        if (sustainWasOn && !controls_->IsSustainOn())
            sustainUp(frame);
        break;
    case MidiControls::kController_Sostenuto:
        if (!sostenutoWasOn && controls_->IsSostenutoOn())
            sostenutoDown();
        else if (sostenutoWasOn && !controls_->IsSostenutoOn())
            sostenutoUp(frame);
        break;
    case MidiControls::kController_AllSoundOff:
        AllSoundOff(frame);
        break;
    case MidiControls::kController_ResetAllControllers:
        // The pedals come up: what they held is let go as if the pedal were lifted.
        controls_->ResetAllControllers();
        // The reset has already cleared the sustain value, so notes let go here are released at
        // once instead of joining the sustained list.
        if (sostenutoWasOn)
            sostenutoUp(frame);
        if (sustainWasOn)
            sustainUp(frame);
        break;
    case MidiControls::kController_AllNotesOff:
        allNotesOff(frame);
        break;
    default:
        break;
    }
}

// An empty group answers noErr and leaves the output buffers untouched.
OSStatus SynthGroupElement::Render(UInt64 absoluteSampleFrame, UInt32 frames, AudioBufferList** outputBusses,
                                   UInt32 busCount)
{
    for (SynthNoteList& list : lists_) {
        // The next note is taken first: a note that ends in its render leaves the list.
        for (SynthNote* note = list.First(); note != nullptr;) {
            SynthNote* next = SynthNoteList::Next(*note);
            if (const OSStatus status = note->Render(absoluteSampleFrame, frames, outputBusses, busCount);
                status != noErr)
                return status;
            note = next;
        }
    }
    return noErr;
}

// Unlike AllSoundOff, this neither kills notes nor hands them to freeNote, so the caller has to
// take back the voices itself.
void SynthGroupElement::forgetNotes()
{
    for (SynthNoteList& list : lists_)
        list.Clear();
}

}
