#pragma once

// The music-device layer over AUBase: it takes the real-time calls (MIDI events, note
// starts and stops, system exclusive, parameter sets for a frame of the next render
// call), queues them without locking or allocating, and performs them when the
// instrument's render reaches their frame. Performing a MIDI message splits it
// (AUBase::MIDIEvent) and passes it to HandleMidiEvent, which decodes it into the
// Handle* steps a subclass overrides.
//
// Timing: an event carries a frame offset into the next render call. The instrument
// framework (AUInstrumentBase) splits that call at the offsets and performs each
// event at the start of its part, in the order the events arrived (an event never
// goes before one sent earlier, whatever its offset). An offset at or past the end of
// the call keeps the event for the calls after it, on the same frame of the stream.

#include "platform/au/AUBase.h"
#include "platform/au/SynthEventQueue.h"

#include <atomic>

namespace quorvel {

class MusicDeviceBase : public AUBase {
public:
    // Note identifiers handed out by StartNote begin here, above the 128 MIDI keys
    // that notes started by MIDI are known by.
    static constexpr NoteInstanceID kFirstStartNoteID = 128;

    MusicDeviceBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 0,
                    UInt32 numParts = 0);  // OFF

    // Queues the message. kAudioUnitErr_Uninitialized before initialisation. A full
    // queue is performed at once when the call comes from the render thread between
    // slices (so a host never loses events it sends before a slice); from another
    // thread it answers kAudioUnitErr_CannotDoInCurrentContext until the next
    // slice has emptied it. // RT
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) override;
    // Accepted and ignored: no instrument of this framework reads system exclusive. // RT
    OSStatus SysEx(const UInt8* data, UInt32 length) override;
    // Queues a note start in a group and answers its identifier at once. The group
    // must exist (kAudioUnitErr_InvalidElement), params must carry pitch and velocity
    // (argCount ≥ 2, else kAudio_ParamError). // RT
    OSStatus StartNote(MusicDeviceInstrumentID instrument, MusicDeviceGroupID group, NoteInstanceID* outNoteID,
                       UInt32 offsetSampleFrame, const MusicDeviceNoteParams& params) override;
    // Queues the release of a note of a group. // RT
    OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID note, UInt32 offsetSampleFrame) override;
    // A set with a buffer offset, once initialised, is checked at once and queued for
    // that frame of the next render call, where the render performs it through
    // SetParameter with offset 0; a full queue answers
    // kAudioUnitErr_CannotDoInCurrentContext. Offset 0 sets the value now. // CT RT
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;

    // Decodes one message (status nibble, channel, 7-bit data) into the Handle* steps;
    // a note-on with velocity 0 is a note-off; unknown and system statuses are
    // ignored. // RT
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                             UInt32 offsetSampleFrame) override;

    // The decoded messages; the base ignores them. // RT
    virtual OSStatus HandleNoteOn(UInt8 channel, UInt8 key, UInt8 velocity, UInt32 offsetSampleFrame);
    virtual OSStatus HandleNoteOff(UInt8 channel, UInt8 key, UInt8 velocity, UInt32 offsetSampleFrame);  // RT
    virtual OSStatus HandleControlChange(UInt8 channel, UInt8 controller, UInt8 value, UInt32 offsetSampleFrame);  // RT
    virtual OSStatus HandlePitchWheel(UInt8 channel, UInt8 lsb, UInt8 msb, UInt32 offsetSampleFrame);  // RT
    virtual OSStatus HandleChannelPressure(UInt8 channel, UInt8 value, UInt32 offsetSampleFrame);      // RT
    virtual OSStatus HandlePolyPressure(UInt8 channel, UInt8 key, UInt8 value, UInt32 offsetSampleFrame);  // RT
    virtual OSStatus HandleProgramChange(UInt8 channel, UInt8 program, UInt32 offsetSampleFrame);      // RT

protected:
    static constexpr UInt64 kEveryFrame = ~UInt64{0};

    // Performs, in the order they arrived, the queued MIDI and note events due at or
    // before `frame` (all of them by default). // RT
    void PerformEvents(UInt64 frame = kEveryFrame);
    // Performs the scheduled parameter sets due at or before `frame`. // RT
    void PerformParameterEvents(UInt64 frame = kEveryFrame);
    // The frame of the first event that is due after `frame` and has only events due
    // by then ahead of it in its queue (which are performed at `frame`); kEveryFrame
    // when there is none. // RT
    UInt64 NextEventFrame(UInt64 frame) const;
    // Frames of the render calls finished so far: the frame the next call starts on,
    // against which event offsets count. // RT (any thread reads)
    UInt64 EventClock() const { return eventClock_.load(std::memory_order_acquire); }
    void AdvanceEventClock(UInt32 frames)  // RT
    {
        eventClock_.store(eventClock_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }
    // A queued note start or stop being performed; the base ignores them. // RT
    virtual OSStatus RealTimeStartNote(MusicDeviceGroupID group, NoteInstanceID noteID,
                                       const MusicDeviceNoteParams& params, UInt32 offsetSampleFrame);
    virtual OSStatus RealTimeStopNote(MusicDeviceGroupID group, NoteInstanceID noteID, UInt32 offsetSampleFrame);  // RT

    // Starts note identifiers again from kFirstStartNoteID. // OFF
    void ResetNoteIDs() { noteIDCounter_.store(0, std::memory_order_relaxed); }
    // Forgets events not yet performed and counts frames from zero again. // OFF
    void DropPendingEvents()
    {
        resetMark_.store(kNoResetMark, std::memory_order_relaxed);
        events_.Clear();
        parameterEvents_.Clear();
        eventClock_.store(0, std::memory_order_relaxed);
    }
    // Forgets the events queued before the last reset request (all of them when none
    // is pending), keeping those sent after it. // RT
    void DropEventsBeforeReset();
    // Notes where the queue stood, so that the deferred reset drops only what came
    // before it. // CT
    void ResetRequested(AudioUnitScope scope, AudioUnitElement element) override;

private:
    bool queue(SynthEventQueue& queue, SynthEvent event, UInt32 offsetSampleFrame);

    static constexpr std::size_t kNoResetMark = ~std::size_t{0};
    SynthEventQueue events_;
    SynthEventQueue parameterEvents_{1024};
    std::atomic<UInt64> eventClock_{0};
    std::atomic<std::size_t> resetMark_{kNoResetMark};
    std::atomic<UInt32> noteIDCounter_{0};
};

}
