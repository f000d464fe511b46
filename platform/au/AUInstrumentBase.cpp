/*
 * Runs a polyphonic instrument over a fixed pool of notes that the caller supplies. Initialize
 * builds the group and bus tables, SetNotes then fills the pool, and a note moves from the free
 * list to a group's state lists and back as it starts, is stolen and ends. RenderBus cuts each
 * host call into slices at event times, and Render performs the events due at a slice's start
 * before the groups render it. MIDI handlers either start and stop notes under the key as note ID
 * or update the controls of the channel's group.
 */
#include "platform/au/AUInstrumentBase.h"

#include "platform/au/SynthPartElement.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Searched from left to right, so a note in an earlier state is taken before any note in a later
// one, however loud it is. Fast-released notes are absent because they have been stolen already.
constexpr UInt32 kStealOrder[] = {kNoteState_Released, kNoteState_ReleasedButSustained,
                                  kNoteState_ReleasedButSostenutoed, kNoteState_Sostenutoed, kNoteState_Attacked};
// Used only when no free note is left. Fast-released notes come first, since they have already
// given up their place among the active notes.
constexpr UInt32 kKillOrder[] = {kNoteState_FastReleased,           kNoteState_Released,
                                 kNoteState_ReleasedButSustained,   kNoteState_ReleasedButSostenutoed,
                                 kNoteState_Sostenutoed,            kNoteState_Attacked};

// Zeroes at most the bytes a buffer declares: 512 frames ask for 2048 bytes, but a buffer of 1024
// bytes gets only 1024 cleared. Null data pointers are skipped.
void clearBuffers(AudioBufferList& list, UInt32 frames)
{
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        AudioBuffer& buffer = list.mBuffers[i];
        if (buffer.mData != nullptr)
            std::memset(buffer.mData, 0, std::min<std::size_t>(std::size_t(frames) * sizeof(Float32),
                                                                buffer.mDataByteSize));
    }
}

}

AUInstrumentBase::AUInstrumentBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs,
                                   UInt32 numGroups, UInt32 numParts)
    : MusicDeviceBase(instance, numInputs, numOutputs, numGroups, numParts)
{
}

AUInstrumentBase::~AUInstrumentBase() = default;

// Each group gets its own MidiControls, so controller, pitch wheel and pressure values stay
// separate per group.
std::unique_ptr<AUElement> AUInstrumentBase::CreateElement(AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope) {
    case kAudioUnitScope_Group:
        return std::make_unique<SynthGroupElement>(*this, element, std::make_unique<MidiControls>());
    case kAudioUnitScope_Part:
        return std::make_unique<SynthPartElement>(*this, element);
    default:
        return MusicDeviceBase::CreateElement(scope, element);
    }
}

// A failure of the base class returns before anything here is changed. On success the pool is left
// empty, so SetNotes has to follow each Initialize before a note can sound.
OSStatus AUInstrumentBase::Initialize()
{
    if (const OSStatus status = MusicDeviceBase::Initialize(); status != noErr)
        return status;
    forgetNotes();
    DropPendingEvents();
    ResetNoteIDs();
    sampleClock_ = 0;
    startCounter_ = 0;

    // The render finds groups and busses through these tables, so that it never looks
    // an element up or grows a container.
    groups_.assign(Groups().GetNumberOfElements(), nullptr);
    // An element of another type leaves a null entry, which is why the loops over groups_ test for
    // null.
    for (UInt32 i = 0; i < groups_.size(); ++i)
        groups_[i] = dynamic_cast<SynthGroupElement*>(Groups().GetElement(i));
    busses_.assign(Outputs().GetNumberOfElements(), nullptr);
    sliceLists_.clear();
    sliceLists_.reserve(Outputs().GetNumberOfElements());
    // The slice lists are sized here from the current channel counts, with room for at least one
    // buffer, so that cutting a call into slices only fills in existing storage.
    for (UInt32 bus = 0; bus < Outputs().GetNumberOfElements(); ++bus)
        sliceLists_.emplace_back(std::max<UInt32>(GetOutput(bus)->NumberChannels(), 1));
    hostLists_.assign(Outputs().GetNumberOfElements(), nullptr);
    sliceStartFrame_ = 0;
    prepared_ = true;
    return noErr;
}

void AUInstrumentBase::Cleanup()
{
    forgetNotes();
    DropPendingEvents();
    prepared_ = false;
    MusicDeviceBase::Cleanup();
}

// Empties the lists before it resets the notes and cuts their tie to this unit. The note memory
// belongs to the caller of SetNotes and is written to here, so it must stay valid until the pool
// is forgotten.
void AUInstrumentBase::forgetNotes()
{
    for (SynthGroupElement* group : groups_)
        if (group != nullptr)
            group->forgetNotes();
    freeNotes_.Clear();
    for (SynthNote* note : notes_) {
        note->Reset();
        note->state_ = kNoteState_Unset;
        note->audioUnit_ = nullptr;
    }
    notes_.clear();
    maxActiveNotes_ = 0;
}

// Takes an array of notes whose real type may be larger than SynthNote; noteSize is the stride, so
// with 256 bytes note 3 starts at byte 768. A stolen note can play out its fast release only if
// numNotes exceeds maxActiveNotes: with equal numbers the free list is empty at the moment of the
// steal, and StartNoteInGroup has to kill a note as well.
OSStatus AUInstrumentBase::SetNotes(UInt32 numNotes, UInt32 maxActiveNotes, SynthNote* notes, UInt32 noteSize)
{
    if (!prepared_)
        return kAudioUnitErr_Uninitialized;
    if (numNotes == 0 || notes == nullptr || noteSize < sizeof(SynthNote) || maxActiveNotes == 0)
        return kAudio_ParamError;
    forgetNotes();
    notes_.reserve(numNotes);
    auto* bytes = reinterpret_cast<unsigned char*>(notes);
    for (UInt32 i = 0; i < numNotes; ++i) {
        auto* note = reinterpret_cast<SynthNote*>(bytes + std::size_t(i) * noteSize);
        note->audioUnit_ = this;
        note->Reset();
        notes_.push_back(note);
        freeNotes_.PushBack(*note);
    }
    maxActiveNotes_ = maxActiveNotes;
    return noErr;
}

// Only a global reset silences the notes, and it drops events first. Other scopes go straight to
// the base class.
OSStatus AUInstrumentBase::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope == kAudioUnitScope_Global) {
        DropEventsBeforeReset();
        for (SynthGroupElement* group : groups_)
            if (group != nullptr)
                group->AllSoundOff(0);
    }
    return MusicDeviceBase::Reset(scope, element);
}

// Unlinks the note from its current list before it joins the free list, so it is never on two
// lists at once.
void AUInstrumentBase::freeNote(SynthNote& note)
{
    if (note.list_ != nullptr)
        note.list_->Remove(note);
    note.Reset();
    freeNotes_.PushBack(note);
}

// Relies on the state values being consecutive from attacked up to fast released. Fast-released
// notes are left out, so a stolen note no longer counts towards maxActiveNotes_.
UInt32 AUInstrumentBase::countUnstolenNotes() const
{
    UInt32 count = 0;
    for (const SynthGroupElement* group : groups_)
        if (group != nullptr)
            for (UInt32 state = kNoteState_Attacked; state < kNoteState_FastReleased; ++state)
                count += group->CountNotes(state);
    return count;
}

// State outranks loudness: with the steal order, a released note at 0.5 is chosen over an attacked
// one at 0.1. Within one state all groups compete, the lowest amplitude wins, and a tie goes to
// the note that started first. Null means that no note is in any of the given states.
SynthNote* AUInstrumentBase::findQuietest(const UInt32* states, UInt32 stateCount) const
{
    for (UInt32 s = 0; s < stateCount; ++s) {
        SynthNote* quietest = nullptr;
        Float32 lowest = 0.0f;
        for (const SynthGroupElement* group : groups_) {
            if (group == nullptr)
                continue;
            for (SynthNote* note = group->GetNoteList(states[s]).First(); note != nullptr;
                 note = SynthNoteList::Next(*note)) {
                const Float32 amplitude = note->Amplitude();
                if (quietest == nullptr || amplitude < lowest ||
                    (amplitude == lowest && note->startOrder_ < quietest->startOrder_)) {
                    quietest = note;
                    lowest = amplitude;
                }
            }
        }
        if (quietest != nullptr)
            return quietest;
    }
    return nullptr;
}

// Works in two stages. At the active limit one note is moved to fast release and keeps sounding on
// its own voice; only if the free list is empty is a voice killed and reused at once. With 10
// notes and a limit of 8, the ninth start steals one note and takes a free voice.
bool AUInstrumentBase::StartNoteInGroup(SynthGroupElement& group, NoteInstanceID noteID,
                                        const MusicDeviceNoteParams& params, UInt32 frame)
{
    if (notes_.empty())
        return false;
    if (countUnstolenNotes() >= maxActiveNotes_) {
        if (SynthNote* stolen = findQuietest(kStealOrder, UInt32(std::size(kStealOrder)))) {
            // The move takes the note out of the unstolen count, so the next start in the same
            // slice does not choose it again.
            stolen->group_->moveNote(*stolen, kNoteState_FastReleased);
            stolen->FastRelease(frame);
        }
    }
    SynthNote* voice = freeNotes_.PopFront();
    if (voice == nullptr) {
        voice = findQuietest(kKillOrder, UInt32(std::size(kKillOrder)));
        if (voice == nullptr)
            return false;
        voice->Kill(frame);
        voice->list_->Remove(*voice);
    }
    voice->startOrder_ = ++startCounter_;
    // The voice is on no list while it attacks. If it refuses, it goes back to the free list, but
    // a note stolen or killed for it is not restored.
    if (!voice->AttackNote(group, noteID, sampleClock_, frame, params)) {
        voice->Reset();
        freeNotes_.PushBack(*voice);
        return false;
    }
    group.moveNote(*voice, kNoteState_Attacked);
    return true;
}

// An unknown group or a start that finds no voice is ignored and still answers noErr.
OSStatus AUInstrumentBase::RealTimeStartNote(MusicDeviceGroupID group, NoteInstanceID noteID,
                                             const MusicDeviceNoteParams& params, UInt32)
{
    // Events are performed at the start of the slice, so that is the frame the note starts on.
    if (SynthGroupElement* element = GetGroup(group))
        StartNoteInGroup(*element, noteID, params, 0);
    return noErr;
}

OSStatus AUInstrumentBase::RealTimeStopNote(MusicDeviceGroupID group, NoteInstanceID noteID, UInt32)
{
    if (SynthGroupElement* element = GetGroup(group))
        element->NoteOff(noteID, 0);
    return noErr;
}

// The masked key doubles as the note ID. HandleNoteOff applies the same mask, so both name the
// same note.
OSStatus AUInstrumentBase::HandleNoteOn(UInt8 channel, UInt8 key, UInt8 velocity, UInt32 offsetSampleFrame)
{
    MusicDeviceNoteParams params{};
    params.argCount = 2;
    params.mPitch = Float32(key & 0x7F);
    params.mVelocity = Float32(velocity & 0x7F);
    return RealTimeStartNote(channel, key & 0x7F, params, offsetSampleFrame);
}

OSStatus AUInstrumentBase::HandleNoteOff(UInt8 channel, UInt8 key, UInt8, UInt32 offsetSampleFrame)
{
    return RealTimeStopNote(channel, key & 0x7F, offsetSampleFrame);
}

OSStatus AUInstrumentBase::HandleControlChange(UInt8 channel, UInt8 controller, UInt8 value, UInt32)
{
    if (SynthGroupElement* group = GetGroup(channel))
        group->ControlChange(controller, value, 0);
    return noErr;
}

OSStatus AUInstrumentBase::HandlePitchWheel(UInt8 channel, UInt8 lsb, UInt8 msb, UInt32)
{
    if (SynthGroupElement* group = GetGroup(channel))
        group->GetMIDIControls().SetPitchWheel(lsb, msb);
    return noErr;
}

OSStatus AUInstrumentBase::HandleChannelPressure(UInt8 channel, UInt8 value, UInt32)
{
    if (SynthGroupElement* group = GetGroup(channel))
        group->GetMIDIControls().SetChannelPressure(value);
    return noErr;
}

OSStatus AUInstrumentBase::HandlePolyPressure(UInt8 channel, UInt8 key, UInt8 value, UInt32)
{
    if (SynthGroupElement* group = GetGroup(channel))
        group->GetMIDIControls().SetPolyPressure(key, value);
    return noErr;
}

OSStatus AUInstrumentBase::HandleProgramChange(UInt8 channel, UInt8 program, UInt32)
{
    if (SynthGroupElement* group = GetGroup(channel))
        group->GetMIDIControls().SetProgram(program);
    return noErr;
}

OSStatus AUInstrumentBase::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                     UInt32 bus, UInt32 frames)
{
    // The call for bus 0 fills all outputs and advances the clocks; doing it again for another bus
    // would run the notes twice over the same time.
    if (bus != 0)
        return noErr;
    const UInt64 callStart = EventClock();
    callFrames_ = frames;
    OSStatus status = noErr;
    UInt32 done = 0;
    do {
        // Parameter sets due now go in before the slice; the slice runs up to the
        // first event due after its start.
        sliceStartFrame_ = callStart + done;
        PerformParameterEvents(sliceStartFrame_);
        const UInt64 next = NextEventFrame(sliceStartFrame_);
        UInt32 end = frames;
        // With 512 frames and an event 100 frames in, the first slice covers frames 0 to 99 and
        // the second the remaining 412.
        if (next < callStart + frames)
            end = UInt32(next - callStart);
        // An undivided call renders straight into the host's lists with the host's time stamp.
        // This also covers a call of 0 frames, which still performs its events.
        if (done == 0 && end == frames) {
            status = Render(ioActionFlags, timeStamp, frames);
        } else {
            AudioTimeStamp sliceStamp = timeStamp;
            sliceStamp.mSampleTime += done;
            status = renderSlice(ioActionFlags, sliceStamp, done, end - done);
        }
        done = end;
    } while (status == noErr && done < frames);
    sliceStartFrame_ = callStart + frames;
    // Advances by the whole call even when a slice failed, so event times keep in step with the
    // frames the host asked for.
    AdvanceEventClock(frames);
    return status;
}

OSStatus AUInstrumentBase::renderSlice(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                       UInt32 offset, UInt32 frames)
{
    // Every output renders from `offset` on, in the host's buffers of this call.
    const UInt32 outputs = std::min(UInt32(sliceLists_.size()), Outputs().GetNumberOfElements());
    for (UInt32 bus = 0; bus < outputs; ++bus) {
        AUIOElement* output = GetOutput(bus);
        AudioBufferList& host = output->GetBufferList();
        AudioBufferListStorage& slice = sliceLists_[bus];
        const UInt32 buffers = std::min(host.mNumberBuffers, slice.capacity());
        slice.list().mNumberBuffers = buffers;
        for (UInt32 i = 0; i < buffers; ++i) {
            const AudioBuffer& whole = host.mBuffers[i];
            // Offset 100 skips 400 bytes, leaving 1648 of 2048. The clamp keeps the unsigned
            // subtraction below from wrapping when a buffer is shorter than the offset.
            const UInt32 skipped = std::min<UInt32>(offset * UInt32(sizeof(Float32)), whole.mDataByteSize);
            auto* data = static_cast<unsigned char*>(whole.mData);
            slice.buffer(i) = AudioBuffer{whole.mNumberChannels, whole.mDataByteSize - skipped,
                                          data != nullptr ? data + skipped : nullptr};
        }
        hostLists_[bus] = &host;
        output->SetBufferList(slice.list());
    }
    const OSStatus status = Render(ioActionFlags, timeStamp, frames);
    // Restored even after a failed render. The next slice measures its offset from the start of
    // the host's buffers, so working from a list already moved on would add the offsets together.
    for (UInt32 bus = 0; bus < outputs; ++bus)
        GetOutput(bus)->SetBufferList(*hostLists_[bus]);
    return status;
}

OSStatus AUInstrumentBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32 frames)
{
    // Comes before the clock moves and the groups render, so a note started here gets this slice's
    // start time and sounds from its first frame.
    PerformEvents(sliceStartFrame_);

    const UInt32 busCount = std::min(UInt32(busses_.size()), Outputs().GetNumberOfElements());
    for (UInt32 bus = 0; bus < busCount; ++bus) {
        AUIOElement* output = GetOutput(bus);
        // Fetched again for each slice, because renderSlice swaps the lists between slices.
        busses_[bus] = &output->GetBufferList();
        clearBuffers(*busses_[bus], frames);
    }
    WillRenderNotes(frames, busses_.data(), busCount);

    const UInt64 sliceStart = sampleClock_;
    sampleClock_ += frames;
    // All groups receive the same bus lists, so these are cleared once above and not per group.
    // The first group to fail ends the slice.
    for (SynthGroupElement* group : groups_) {
        if (group == nullptr)
            continue;
        if (const OSStatus status = group->Render(sliceStart, frames, busses_.data(), busCount); status != noErr)
            return status;
    }
    return noErr;
}

}
