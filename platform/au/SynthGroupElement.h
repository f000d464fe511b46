#pragma once

// One group of an instrument: the notes started on one MIDI channel (or one group of
// the note-start calls), kept per state in start order, and the channel's MIDI control
// state. The group applies note-offs and the pedals to its notes and renders them;
// choosing, stealing and freeing voices is the instrument's (AUInstrumentBase).
//
// Pedals: a note whose key is let go while the sustain pedal is down waits in
// kNoteState_ReleasedButSustained until the pedal comes up. Putting the sostenuto
// pedal down holds the notes attacked at that moment (kNoteState_Sostenutoed); a held
// note whose key is let go waits in kNoteState_ReleasedButSostenutoed, and lifting
// the pedal releases it (or hands it to the sustain pedal when that is down).

#include "platform/au/AUElement.h"
#include "platform/au/MidiControls.h"
#include "platform/au/SynthNoteList.h"

#include <array>
#include <memory>

namespace quorvel {

class AUInstrumentBase;

class SynthGroupElement : public AUElement {
public:
    // Takes ownership of the control state (a fresh one when null). // OFF
    SynthGroupElement(AUInstrumentBase& audioUnit, AudioUnitElement element, std::unique_ptr<MidiControls> controls);
    ~SynthGroupElement() override;  // OFF

    AUInstrumentBase& GetInstrument() const { return instrument_; }  // CT RT
    MidiControls& GetMIDIControls() { return *controls_; }           // RT
    const MidiControls& GetMIDIControls() const { return *controls_; }  // RT
    // The notes of a sounding state, oldest first. // RT
    const SynthNoteList& GetNoteList(UInt32 state) const { return lists_[state]; }
    // Notes in a state below kNumberOfSoundingNoteStates. // RT
    UInt32 CountNotes(UInt32 state) const { return state < kNumberOfSoundingNoteStates ? lists_[state].Count() : 0; }

    // Lets go of every held note (attacked or sostenuto-held) with this identifier. // RT
    void NoteOff(NoteInstanceID noteID, UInt32 frame);
    // A controller change: stores it and applies the pedals, all-sound-off (every note
    // of the group killed and freed) and all-notes-off (every held note let go as by
    // NoteOff; the pedals keep holding). // RT
    void ControlChange(UInt8 controller, UInt8 value, UInt32 frame);
    // Kills and frees every sounding note of the group. // RT
    void AllSoundOff(UInt32 frame);

    // Renders every sounding note, state by state from attacked to fast-released, in
    // start order within a state; the first non-zero answer ends the group's render. // RT
    OSStatus Render(UInt64 absoluteSampleFrame, UInt32 frames, AudioBufferList** outputBusses, UInt32 busCount);

private:
    friend class AUInstrumentBase;

    // Puts a note of this group into a state and its list. // RT
    void moveNote(SynthNote& note, UInt32 state);
    // Let go of a note: wait for the sustain pedal, or release it now. // RT
    void releaseOrSustain(SynthNote& note, UInt32 frame);
    void sustainUp(UInt32 frame);
    void sostenutoDown();
    void sostenutoUp(UInt32 frame);
    void allNotesOff(UInt32 frame);
    // Forgets every note without calling it (the voices are being taken back). // OFF
    void forgetNotes();

    AUInstrumentBase& instrument_;
    std::unique_ptr<MidiControls> controls_;
    std::array<SynthNoteList, kNumberOfSoundingNoteStates> lists_;
};

}
