/*
 * Keeps a voice's record of its current note and answers the questions a subclass asks while it
 * plays. AttackNote fills the record before it calls the subclass's Attack, so pitch, group and
 * bend can already be queried there. Queries that need the instrument or group fall back to 0
 * without one. NoteEnded hands the voice back to the instrument, and Reset empties the record.
 */
#include "platform/au/SynthNote.h"

#include "platform/au/AUInstrumentBase.h"

#include <cmath>

namespace quorvel {

// The framework has taken its voices back before a subclass's members are destroyed
// (uninitialising comes first), so there are no links left to undo here.
SynthNote::~SynthNote() = default;

void SynthNote::Kill(UInt32 frame) { relativeKillFrame_ = frame; }
void SynthNote::Release(UInt32 frame) { relativeReleaseFrame_ = frame; }
// Shares its frame field with Release; the note's state tells the two apart.
void SynthNote::FastRelease(UInt32 frame) { relativeReleaseFrame_ = frame; }

void SynthNote::Reset()
{
    // The instrument pointer, list links, start order, pitch and velocity are left as they were.
    state_ = kNoteState_Free;
    group_ = nullptr;
    noteID_ = 0;
    absoluteStartFrame_ = 0;
    relativeStartFrame_ = 0;
    relativeReleaseFrame_ = 0;
    relativeKillFrame_ = 0;
}

bool SynthNote::AttackNote(SynthGroupElement& group, NoteInstanceID noteID, UInt64 absoluteStartFrame,
                           UInt32 relativeStartFrame, const MusicDeviceNoteParams& params)
{
    group_ = &group;
    noteID_ = noteID;
    absoluteStartFrame_ = absoluteStartFrame;
    relativeStartFrame_ = relativeStartFrame;
    relativeReleaseFrame_ = 0;
    relativeKillFrame_ = 0;
    pitch_ = params.mPitch;
    velocity_ = params.mVelocity;
    state_ = kNoteState_Attacked;
    return Attack(params);
}

void SynthNote::NoteEnded(UInt32)
{
    // A voice that reports its end again after being freed fails this test, so it is not freed
    // twice.
    if (audioUnit_ != nullptr && IsSounding() && group_ != nullptr)
        audioUnit_->freeNote(*this);
}

Float32 SynthNote::PitchBend() const
{
    return group_ != nullptr ? group_->GetMIDIControls().GetPitchBend() : 0.0f;
}

Float64 SynthNote::Frequency() const
{
    // Pitch 81 without bend gives 440 × 2^(12 ÷ 12) = 880 Hz.
    return Float64(TuningA()) * std::pow(2.0, (Float64(pitch_) - 69.0 + Float64(PitchBend())) / 12.0);
}

Float64 SynthNote::SampleRate() const
{
    if (audioUnit_ == nullptr)
        return 0.0;
    const AUIOElement* output = audioUnit_->GetOutput(0);
    return output != nullptr ? output->GetStreamFormat().mSampleRate : 0.0;
}

AudioUnitParameterValue SynthNote::GetGlobalParameter(AudioUnitParameterID id) const
{
    AudioUnitParameterValue value = 0.0f;
    if (audioUnit_ != nullptr)
        if (const AUElement* global = audioUnit_->GetElement(kAudioUnitScope_Global, 0))
            global->TryGetParameter(id, value);
    return value;
}

void SynthNote::GetGlobalParameters(AudioUnitParameterValue* values, UInt32 count) const
{
    const AUElement* global = audioUnit_ != nullptr ? audioUnit_->GetElement(kAudioUnitScope_Global, 0) : nullptr;
    for (UInt32 id = 0; id < count; ++id) {
        // Set first, so an identifier the element lacks reads 0.
        values[id] = 0.0f;
        if (global != nullptr)
            global->TryGetParameter(id, values[id]);
    }
}

}
