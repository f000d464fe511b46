#include "platform/au/MusicDeviceBase.h"

namespace quorvel {

MusicDeviceBase::MusicDeviceBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                                 UInt32 numGroups, UInt32 numParts)
    : AUBase(instance, numInputs, numOutputs, numGroups, numParts)
{
}

// A full queue holds only events that are due at the next slice start. On the render
// thread, between slices, they are performed right away (nothing renders in between,
// so that is where they would have landed) and the new event is queued after them.
// Another thread cannot do that and is told to try again after the next slice.
bool MusicDeviceBase::queue(const SynthEvent& event)
{
    if (events_.Push(event))
        return true;
    if (!IsRenderThread() || InsideRenderOnThisThread())
        return false;
    return RunBetweenSlices([this] { PerformEvents(); }) && events_.Push(event);
}

OSStatus MusicDeviceBase::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    if (!IsInitialized())
        return kAudioUnitErr_Uninitialized;
    SynthEvent event;
    event.kind = SynthEvent::kMIDI;
    event.status = UInt8(status);
    event.data1 = UInt8(data1);
    event.data2 = UInt8(data2);
    event.offsetSampleFrame = offsetSampleFrame;
    return queue(event) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
}

OSStatus MusicDeviceBase::SysEx(const UInt8* data, UInt32 length)
{
    if (data == nullptr && length > 0)
        return kAudio_ParamError;
    return IsInitialized() ? noErr : kAudioUnitErr_Uninitialized;
}

OSStatus MusicDeviceBase::StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID group, NoteInstanceID* outNoteID,
                                    UInt32 offsetSampleFrame, const MusicDeviceNoteParams& params)
{
    if (!IsInitialized())
        return kAudioUnitErr_Uninitialized;
    if (params.argCount < 2)
        return kAudio_ParamError;
    if (group >= Groups().GetNumberOfElements())
        return kAudioUnitErr_InvalidElement;
    // Identifiers cycle through kFirstStartNoteID .. 0xFFFFFFFE, never reaching the MIDI keys.
    constexpr UInt32 span = 0xFFFFFFFFu - kFirstStartNoteID;
    const NoteInstanceID noteID = kFirstStartNoteID + noteIDCounter_.fetch_add(1, std::memory_order_relaxed) % span;
    SynthEvent event;
    event.kind = SynthEvent::kStartNote;
    event.group = group;
    event.noteID = noteID;
    event.pitch = params.mPitch;
    event.velocity = params.mVelocity;
    event.offsetSampleFrame = offsetSampleFrame;
    if (!queue(event))
        return kAudioUnitErr_CannotDoInCurrentContext;
    if (outNoteID != nullptr)
        *outNoteID = noteID;
    return noErr;
}

OSStatus MusicDeviceBase::StopNote(MusicDeviceGroupID group, NoteInstanceID note, UInt32 offsetSampleFrame)
{
    if (!IsInitialized())
        return kAudioUnitErr_Uninitialized;
    if (group >= Groups().GetNumberOfElements())
        return kAudioUnitErr_InvalidElement;
    SynthEvent event;
    event.kind = SynthEvent::kStopNote;
    event.group = group;
    event.noteID = note;
    event.offsetSampleFrame = offsetSampleFrame;
    return queue(event) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
}

OSStatus MusicDeviceBase::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                                          UInt32 offsetSampleFrame)
{
    channel &= 0x0F;
    data1 &= 0x7F;
    data2 &= 0x7F;
    switch (status & 0xF0) {
    case 0x80:
        return HandleNoteOff(channel, data1, data2, offsetSampleFrame);
    case 0x90:
        return data2 == 0 ? HandleNoteOff(channel, data1, 0, offsetSampleFrame)
                          : HandleNoteOn(channel, data1, data2, offsetSampleFrame);
    case 0xA0:
        return HandlePolyPressure(channel, data1, data2, offsetSampleFrame);
    case 0xB0:
        return HandleControlChange(channel, data1, data2, offsetSampleFrame);
    case 0xC0:
        return HandleProgramChange(channel, data1, offsetSampleFrame);
    case 0xD0:
        return HandleChannelPressure(channel, data1, offsetSampleFrame);
    case 0xE0:
        return HandlePitchWheel(channel, data1, data2, offsetSampleFrame);
    default:
        // Data bytes in the status position and system messages carry nothing for a
        // note instrument.
        return noErr;
    }
}

OSStatus MusicDeviceBase::HandleNoteOn(UInt8, UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::HandleNoteOff(UInt8, UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::HandleControlChange(UInt8, UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::HandlePitchWheel(UInt8, UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::HandleChannelPressure(UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::HandlePolyPressure(UInt8, UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::HandleProgramChange(UInt8, UInt8, UInt32) { return noErr; }
OSStatus MusicDeviceBase::RealTimeStartNote(MusicDeviceGroupID, NoteInstanceID, const MusicDeviceNoteParams&, UInt32)
{
    return noErr;
}
OSStatus MusicDeviceBase::RealTimeStopNote(MusicDeviceGroupID, NoteInstanceID, UInt32) { return noErr; }

void MusicDeviceBase::ResetRequested(AudioUnitScope scope, AudioUnitElement)
{
    if (scope == kAudioUnitScope_Global)
        resetMark_.store(events_.Mark(), std::memory_order_release);
}

void MusicDeviceBase::DropEventsBeforeReset()
{
    const std::size_t mark = resetMark_.exchange(kNoResetMark, std::memory_order_acq_rel);
    if (mark == kNoResetMark)
        events_.Clear();
    else
        events_.DropBefore(mark);
}

void MusicDeviceBase::PerformEvents()
{
    // At most one queue's worth, so that producers on other threads cannot keep the
    // slice from starting.
    SynthEvent event;
    for (std::size_t performed = 0; performed < events_.Capacity() && events_.Pop(event); ++performed) {
        // An event has no caller left to answer to; a failure of one does not hold up the rest.
        switch (event.kind) {
        case SynthEvent::kMIDI:
            AUBase::MIDIEvent(event.status, event.data1, event.data2, event.offsetSampleFrame);
            break;
        case SynthEvent::kStartNote: {
            MusicDeviceNoteParams params{};
            params.argCount = 2;
            params.mPitch = event.pitch;
            params.mVelocity = event.velocity;
            RealTimeStartNote(event.group, event.noteID, params, event.offsetSampleFrame);
            break;
        }
        case SynthEvent::kStopNote:
            RealTimeStopNote(event.group, event.noteID, event.offsetSampleFrame);
            break;
        }
    }
}

}
