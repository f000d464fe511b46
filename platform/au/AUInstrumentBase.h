#pragma once

// The instrument framework: groups of notes (one per MIDI channel), voice management
// and the render loop, over the music-device layer.
//
// A subclass owns its voices (objects of a SynthNote subclass) and hands them over
// with SetNotes from its Initialize, after calling this class's Initialize. From then
// on the framework starts a voice for each note, releases it on note-off (or when the
// pedals let go), steals voices beyond the sounding limit, frees a voice when it calls
// NoteEnded, and takes the voices back on Cleanup.
//
// Stealing. A note start while the notes not yet fast-released (states attacked to
// released) number maxActiveNotes or more first fast-releases one of them: the states
// are searched from released back to attacked and in the first state that has notes
// the one with the lowest Amplitude() is taken, the earliest started among equals.
// The new note then takes a free voice; when none is free, a voice chosen the same way
// from fast-released back to attacked is killed and reused at once.
//
// Events at their frames. A render call is split at the frames of the events queued
// for it (MIDI, note starts and stops, parameter sets scheduled with an offset), in
// the order they arrived, and each part is handed to Render as a slice of its own,
// with the output buffers and the time stamp moved on to its first frame: a slice
// then sees exactly what it would if the host had cut its calls at the events. The
// scheduled parameter sets of a frame are made before its slice, as a host makes them
// between calls; its other events are performed by Render. Events past the end of the
// call stay for the next. A call with no events inside it is one slice, untouched.
//
// Render, once per slice: perform the events due, clear the output buffers, tell the
// subclass which notes are about to render (WillRenderNotes), then render the groups
// in order, each its notes from attacked to fast-released and within one state oldest
// first. A voice's non-zero answer ends the slice with it.

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/MusicDeviceBase.h"
#include "platform/au/SynthGroupElement.h"
#include "platform/au/SynthNote.h"
#include "platform/au/SynthNoteList.h"

#include <vector>

namespace quorvel {

class AUInstrumentBase : public MusicDeviceBase {
public:
    AUInstrumentBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 16,
                     UInt32 numParts = 1);  // OFF
    ~AUInstrumentBase() override;  // OFF

    // Starts the note identifiers and the sample clock from zero and prepares the
    // group table and bus list the render uses; the voices are handed over after. // CT
    OSStatus Initialize() override;
    // Takes the voices back: every list is emptied without calling the voices. // CT
    void Cleanup() override;
    // Global scope: Kill(0) on every sounding voice, all voices free, queued events
    // dropped. // OFF
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    // The render loop described above. // RT
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) override;
    // Bus 0: the host's call, split at the events into slices for Render. // RT
    OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                       UInt32 frames) override;
    // Group scope: a SynthGroupElement with its own MIDI control state; part scope: a
    // SynthPartElement; the others as AUBase makes them. // OFF
    std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element) override;

    // Hands over numNotes voices, laid out noteSize bytes apart from notes (an array
    // of a SynthNote subclass), of which at most maxActiveNotes sound unstolen at
    // once; all start free. Answers kAudioUnitErr_Uninitialized before Initialize and
    // kAudio_ParamError for no voices, a null array, a size smaller than SynthNote or
    // a limit of 0. // OFF
    OSStatus SetNotes(UInt32 numNotes, UInt32 maxActiveNotes, SynthNote* notes, UInt32 noteSize);
    UInt32 GetNumberOfNotes() const { return UInt32(notes_.size()); }  // CT RT
    UInt32 GetMaxActiveNotes() const { return maxActiveNotes_; }       // CT RT
    // Voice i of the hand-over; null outside. // CT RT
    SynthNote* GetNote(UInt32 index) const { return index < notes_.size() ? notes_[index] : nullptr; }
    // The group of a channel or group identifier; null outside (or before
    // Initialize). // RT
    SynthGroupElement* GetGroup(MusicDeviceGroupID group) const
    {
        return group < groups_.size() ? groups_[group] : nullptr;
    }
    // Frames rendered since initialisation. // RT
    UInt64 GetSampleClock() const { return sampleClock_; }
    // Calls f(note) for every note the next slice renders, in the order it renders
    // them. // RT
    template <class F>
    void ForEachNoteInRenderOrder(F&& f) const
    {
        for (const SynthGroupElement* group : groups_) {
            if (group == nullptr)
                continue;
            for (UInt32 state = 0; state < kNumberOfSoundingNoteStates; ++state)
                for (SynthNote* note = group->GetNoteList(state).First(); note != nullptr;
                     note = SynthNoteList::Next(*note))
                    f(*note);
        }
    }
    // Frames of the host's render call under way (or the last one), which events
    // may cut into several slices; 0 before the first. // RT
    UInt32 GetCallFrames() const { return callFrames_; }

    OSStatus HandleNoteOn(UInt8 channel, UInt8 key, UInt8 velocity, UInt32 offsetSampleFrame) override;  // RT
    OSStatus HandleNoteOff(UInt8 channel, UInt8 key, UInt8 velocity, UInt32 offsetSampleFrame) override;  // RT
    OSStatus HandleControlChange(UInt8 channel, UInt8 controller, UInt8 value,
                                 UInt32 offsetSampleFrame) override;                                      // RT
    OSStatus HandlePitchWheel(UInt8 channel, UInt8 lsb, UInt8 msb, UInt32 offsetSampleFrame) override;    // RT
    OSStatus HandleChannelPressure(UInt8 channel, UInt8 value, UInt32 offsetSampleFrame) override;        // RT
    OSStatus HandlePolyPressure(UInt8 channel, UInt8 key, UInt8 value, UInt32 offsetSampleFrame) override;  // RT
    OSStatus HandleProgramChange(UInt8 channel, UInt8 program, UInt32 offsetSampleFrame) override;        // RT

protected:
    // Called by Render once the slice's events are performed and its buffers cleared,
    // just before its notes render into `busses`. // RT
    virtual void WillRenderNotes(UInt32 frames, AudioBufferList** busses, UInt32 busCount)
    {
        (void)frames;
        (void)busses;
        (void)busCount;
    }

    OSStatus RealTimeStartNote(MusicDeviceGroupID group, NoteInstanceID noteID, const MusicDeviceNoteParams& params,
                               UInt32 offsetSampleFrame) override;  // RT
    OSStatus RealTimeStopNote(MusicDeviceGroupID group, NoteInstanceID noteID,
                              UInt32 offsetSampleFrame) override;  // RT

    // Starts a note in a group on a voice chosen by the stealing rule; false when
    // there are no voices or the voice's Attack declined. // RT
    bool StartNoteInGroup(SynthGroupElement& group, NoteInstanceID noteID, const MusicDeviceNoteParams& params,
                          UInt32 frame);

private:
    friend class SynthNote;
    friend class SynthGroupElement;

    // Takes a note out of its group and puts it back among the free voices. // RT
    void freeNote(SynthNote& note);
    // The quietest note of the first of the states (searched in the given order)
    // that has notes in any group; the earliest started among equals. // RT
    SynthNote* findQuietest(const UInt32* states, UInt32 stateCount) const;
    UInt32 countUnstolenNotes() const;  // RT
    void forgetNotes();                 // OFF

    std::vector<SynthNote*> notes_;
    UInt32 maxActiveNotes_ = 0;
    SynthNoteList freeNotes_;
    UInt32 callFrames_ = 0;
    std::vector<SynthGroupElement*> groups_;
    std::vector<AudioBufferList*> busses_;
    // Renders frames [offset, offset + frames) of the call as a slice. // RT
    OSStatus renderSlice(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 offset,
                         UInt32 frames);

    // Per output: the host's buffers moved on to the first frame of a slice, and the
    // host's own list while a slice renders.
    std::vector<AudioBufferListStorage> sliceLists_;
    std::vector<AudioBufferList*> hostLists_;
    UInt64 sliceStartFrame_ = 0;  // the event frame the slice being rendered starts on
    UInt64 sampleClock_ = 0;
    UInt64 startCounter_ = 0;
    bool prepared_ = false;  // between this class's Initialize and Cleanup
};

}
