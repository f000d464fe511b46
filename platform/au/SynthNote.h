#pragma once

// The voice base: one voice of an instrument, started, released, stolen and ended by
// the instrument framework (AUInstrumentBase). A voice class derives from it and
// overrides Attack, Render and Amplitude, and optionally Release, FastRelease and Kill
// (calling the base versions, which record the frame). The framework moves the note
// between its states before it calls Release or FastRelease, and frees the voice when
// the voice calls NoteEnded from its Render.
//
// Everything here runs on the render thread except construction and destruction; the
// queries read what the framework keeps for the note (velocity, the group's pitch
// bend, the output sample rate, global parameters) and never allocate.

#include "platform/au/AudioUnitTypes.h"
#include "platform/au/SynthNoteState.h"

namespace quorvel {

class AUInstrumentBase;
class SynthGroupElement;
class SynthNoteList;

class SynthNote {
public:
    SynthNote() = default;   // CT
    virtual ~SynthNote();    // CT
    SynthNote(const SynthNote&) = delete;
    SynthNote& operator=(const SynthNote&) = delete;

    // ---- Steps a voice overrides ---------------------------------------------------

    // Adds frames of sound, from the slice's first frame, into the output busses (the
    // framework cleared them before the first voice). A non-zero answer ends the
    // slice with that answer. // RT
    virtual OSStatus Render(UInt64 absoluteSampleFrame, UInt32 frames, AudioBufferList** outputBusses,
                            UInt32 busCount) = 0;
    // The note starts with these parameters; answer whether it became active. // RT
    virtual bool Attack(const MusicDeviceNoteParams& params) = 0;
    // The note is being stolen without a fade, or reset; the base records the frame. // RT
    virtual void Kill(UInt32 frame);
    // The key was let go (and no pedal holds it); the base records the frame. // RT
    virtual void Release(UInt32 frame);
    // The framework steals the voice: fade quickly; the base records the frame. // RT
    virtual void FastRelease(UInt32 frame);
    // The current loudness, which the framework compares to choose a voice to steal. // RT
    virtual Float32 Amplitude() = 0;

    // ---- Framework steps a voice calls or inherits -------------------------------

    // Forgets the note: free state, no group, no frames. // RT
    virtual void Reset();
    // Takes the note's identity and parameters, becomes attacked and calls Attack. // RT
    virtual bool AttackNote(SynthGroupElement& group, NoteInstanceID noteID, UInt64 absoluteStartFrame,
                            UInt32 relativeStartFrame, const MusicDeviceNoteParams& params);
    // Called by the voice from its Render when its sound has ended at a frame of the
    // slice: the framework frees the voice. Ignored for a note that is not sounding. // RT
    virtual void NoteEnded(UInt32 frame);

    // ---- Queries --------------------------------------------------------------------

    UInt32 GetState() const { return state_; }                                   // RT
    bool IsActive() const { return state_ < kNumberOfActiveNoteStates; }          // RT
    bool IsSounding() const { return state_ < kNumberOfSoundingNoteStates; }      // RT
    NoteInstanceID GetNoteID() const { return noteID_; }                          // RT
    SynthGroupElement* GetGroup() const { return group_; }                        // RT: null when free
    AUInstrumentBase* GetAudioUnit() const { return audioUnit_; }                 // RT: null before hand-over
    // The note number the note was started with (fractional values allowed). // RT
    Float32 GetPitch() const { return pitch_; }
    // The velocity of the note-start record, as given. // RT
    Float32 Velocity() const { return velocity_; }
    // The group's pitch-wheel bend in semitones; 0 when free. // RT
    Float32 PitchBend() const;
    // The reference tuning of note 69 in hertz. // RT
    Float32 TuningA() const { return 440.0f; }
    // TuningA × 2^((pitch − 69 + bend) ÷ 12) in hertz. // RT
    Float64 Frequency() const;
    // The sample rate of output element 0; 0 before hand-over. // RT
    Float64 SampleRate() const;
    // A parameter of the global element; 0 for an identifier it does not have. // RT
    AudioUnitParameterValue GetGlobalParameter(AudioUnitParameterID id) const;
    // Parameters 0 … count − 1 of the global element into values[0 .. count), each as
    // GetGlobalParameter gives it, the element looked up once. // RT
    void GetGlobalParameters(AudioUnitParameterValue* values, UInt32 count) const;

    UInt64 GetAbsoluteStartFrame() const { return absoluteStartFrame_; }   // RT
    UInt32 GetRelativeStartFrame() const { return relativeStartFrame_; }   // RT
    UInt32 GetRelativeReleaseFrame() const { return relativeReleaseFrame_; }  // RT
    UInt32 GetRelativeKillFrame() const { return relativeKillFrame_; }     // RT
    // Where the note started among all starts since initialisation; smaller is
    // earlier. // RT
    UInt64 GetStartOrder() const { return startOrder_; }

private:
    friend class AUInstrumentBase;
    friend class SynthGroupElement;
    friend class SynthNoteList;

    AUInstrumentBase* audioUnit_ = nullptr;
    SynthGroupElement* group_ = nullptr;
    SynthNote* previous_ = nullptr;
    SynthNote* next_ = nullptr;
    SynthNoteList* list_ = nullptr;

    UInt32 state_ = kNoteState_Unset;
    NoteInstanceID noteID_ = 0;
    UInt64 startOrder_ = 0;
    UInt64 absoluteStartFrame_ = 0;
    UInt32 relativeStartFrame_ = 0;
    UInt32 relativeReleaseFrame_ = 0;
    UInt32 relativeKillFrame_ = 0;
    Float32 pitch_ = 0.0f;
    Float32 velocity_ = 0.0f;
};

}
