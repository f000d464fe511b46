#include "platform/au/MusicDeviceBase.h"

#include <algorithm>

namespace quorvel {

MusicDeviceBase::MusicDeviceBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                                 UInt32 numGroups, UInt32 numParts)
    : AUBase(instance, numInputs, numOutputs, numGroups, numParts)
{
}

// On the render thread, between render calls, a full queue is performed right away
// (it holds far more than any call's worth, so that is as near their frames as they
// can land) and the new event is queued after them. Another thread cannot do that and
// is told to try again after the next call.
bool MusicDeviceBase::queue(SynthEventQueue& queue, SynthEvent event, UInt32 offsetSampleFrame)
{
    event.dueFrame = EventClock() + offsetSampleFrame;
    if (queue.Push(event))
        return true;
    if (!IsRenderThread() || InsideRenderOnThisThread())
        return false;
    const bool performed = RunBetweenSlices([&] {
        if (&queue == &parameterEvents_)
            PerformParameterEvents();
        else
            PerformEvents();
    });
    return performed && queue.Push(event);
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
    return queue(events_, event, offsetSampleFrame) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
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
    if (!queue(events_, event, offsetSampleFrame))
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
    return queue(events_, event, offsetSampleFrame) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
}

OSStatus MusicDeviceBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue value, UInt32 bufferOffset)
{
    if (bufferOffset == 0 || !IsInitialized())
        return AUBase::SetParameter(id, scope, element, value, 0);
    // Checked now: once queued, a set has no caller left to answer.
    AudioUnitParameterValue current = 0.0f;
    if (const OSStatus status = GetParameter(id, scope, element, current); status != noErr)
        return status;
    AudioUnitParameterValue limited = value;
    if (!LimitParameterValue(scope, id, limited))
        return kAudioUnitErr_InvalidParameterValue;
    SynthEvent event;
    event.kind = SynthEvent::kParameter;
    event.scope = scope;
    event.element = element;
    event.parameter = id;
    event.value = value;
    return queue(parameterEvents_, event, bufferOffset) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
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

namespace {

UInt64 firstDueAfter(const SynthEventQueue& queue, UInt64 frame)
{
    for (std::size_t ahead = 0; ahead < queue.Capacity(); ++ahead) {
        const SynthEvent* event = queue.Peek(ahead);
        if (event == nullptr)
            break;
        if (event->dueFrame > frame)
            return event->dueFrame;
    }
    return ~UInt64{0};
}

}

UInt64 MusicDeviceBase::NextEventFrame(UInt64 frame) const
{
    return std::min(firstDueAfter(events_, frame), firstDueAfter(parameterEvents_, frame));
}

void MusicDeviceBase::PerformParameterEvents(UInt64 frame)
{
    SynthEvent event;
    for (std::size_t performed = 0; performed < parameterEvents_.Capacity(); ++performed) {
        const SynthEvent* next = parameterEvents_.Peek();
        if (next == nullptr || next->dueFrame > frame || !parameterEvents_.Pop(event))
            break;
        // The value was checked when it was queued; a subclass sees it as any set.
        SetParameter(event.parameter, event.scope, event.element, event.value, 0);
    }
}

void MusicDeviceBase::PerformEvents(UInt64 frame)
{
    // At most one queue's worth, so that producers on other threads cannot keep the
    // slice from starting. The events are performed at the start of the part of the
    // render that begins on their frame: offset 0 within it.
    SynthEvent event;
    for (std::size_t performed = 0; performed < events_.Capacity(); ++performed) {
        const SynthEvent* next = events_.Peek();
        if (next == nullptr || next->dueFrame > frame || !events_.Pop(event))
            break;
        // An event has no caller left to answer to; a failure of one does not hold up the rest.
        switch (event.kind) {
        case SynthEvent::kMIDI:
            AUBase::MIDIEvent(event.status, event.data1, event.data2, 0);
            break;
        case SynthEvent::kStartNote: {
            MusicDeviceNoteParams params{};
            params.argCount = 2;
            params.mPitch = event.pitch;
            params.mVelocity = event.velocity;
            RealTimeStartNote(event.group, event.noteID, params, 0);
            break;
        }
        case SynthEvent::kStopNote:
            RealTimeStopNote(event.group, event.noteID, 0);
            break;
        case SynthEvent::kParameter:
            break;
        }
    }
}

}
