/*
 * Common base of the audio units: it owns the five scopes and their elements, takes the host's
 * calls, checks their arguments and passes them to hooks that a concrete unit replaces.
 * PostConstructor() must run before the elements are used, and PreDestructor() before destruction.
 * DoInitialize() and DoCleanup() run under one mutex and use a gate with a count of running
 * renders to keep DoRender() away from buffers being allocated or freed. A reset asked for while
 * the unit is initialized is left as a request, which the next render of bus 0 carries out. The
 * hooks' defaults do nothing, give silence or report the call as unimplemented.
 */
#include "platform/au/AUBase.h"

#include "platform/au/AUError.h"
#include "platform/au/AudioComponent.h"
#include "dsp/DenormalGuard.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace quorvel {

// Stores the element counts without creating the elements; CreateElements() does that once
// construction is over.
AUBase::AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups,
               UInt32 numParts)
    : instance_(instance),
      initialInputs_(numInputs),
      initialOutputs_(numOutputs),
      initialGroups_(numGroups),
      initialParts_(numParts),
      globalScope_(*this, kAudioUnitScope_Global),
      inputScope_(*this, kAudioUnitScope_Input),
      outputScope_(*this, kAudioUnitScope_Output),
      groupScope_(*this, kAudioUnitScope_Group),
      partScope_(*this, kAudioUnitScope_Part)
{
    if (instance_ != nullptr)
        AudioComponentGetDescription(AudioComponentInstanceGetComponent(instance_), &description_);
}

AUBase::~AUBase() { CFRelease(presetName_); }

// Kept apart from the constructor because a virtual call made there would not reach a derived
// class.
void AUBase::PostConstructor() { CreateElements(); }

// Has to run while the derived object is still whole, since DoCleanup() calls its Cleanup(); in
// the base destructor that part would already be gone.
void AUBase::PreDestructor() { DoCleanup(); }

void AUBase::CreateElements()
{
    // Makes a repeated call harmless: the scopes are not resized again and existing elements stay.
    if (elementsCreated_)
        return;
    globalScope_.SetNumberOfElements(1);
    inputScope_.SetNumberOfElements(initialInputs_);
    outputScope_.SetNumberOfElements(initialOutputs_);
    groupScope_.SetNumberOfElements(initialGroups_);
    partScope_.SetNumberOfElements(initialParts_);
    elementsCreated_ = true;
}

// The render gate: a render counts itself in, then looks at the gate; a lifecycle step
// closes the gate, then waits until no render is counted in. Both orders are
// sequentially consistent, so either the render sees the gate closed or the step sees
// the render and waits for it.
void AUBase::closeRenderGate()
{
    renderGate_.store(false, std::memory_order_seq_cst);
    // A render that called this would wait for its own count to drop and never return, so
    // lifecycle steps must stay off the render path.
    while (rendersInFlight_.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void AUBase::openRenderGate() { renderGate_.store(true, std::memory_order_seq_cst); }

// The thread id stays stored after a render ends, so the count is checked too; without it, a
// thread that rendered earlier would still be taken for one inside a render.
bool AUBase::InsideRenderOnThisThread() const
{
    return rendersInFlight_.load(std::memory_order_acquire) != 0 &&
           renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

OSStatus AUBase::DoInitialize()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (IsInitialized())
        return noErr;
    // Renders that arrive from now on are turned away with silence, so the output buffers can be
    // allocated without one reading them.
    closeRenderGate();
    for (UInt32 i = 0; i < outputScope_.GetNumberOfElements(); ++i)
        GetOutput(i)->AllocateBuffer(maxFramesPerSlice_);
    // The output buffers exist by now, so a unit's Initialize() can already use them.
    const OSStatus result = Initialize();
    if (result != noErr) {
        // Undoes the allocation. The gate stays closed and the unit uninitialized, so
        // DoInitialize() can be called again later.
        for (UInt32 i = 0; i < outputScope_.GetNumberOfElements(); ++i)
            GetOutput(i)->DeallocateBuffer();
        return result;
    }
    resetRequested_.store(false, std::memory_order_relaxed);
    // Set before the gate opens, so a render that gets through finds the unit marked as
    // initialized.
    initialized_.store(true, std::memory_order_release);
    openRenderGate();
    return noErr;
}

void AUBase::DoCleanup()
{
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (!IsInitialized())
        return;
    // Renders in progress finish first; later ones find the gate closed.
    closeRenderGate();
    // Runs before the output buffers go, and IsInitialized() still answers true during it.
    Cleanup();
    for (UInt32 i = 0; i < outputScope_.GetNumberOfElements(); ++i)
        GetOutput(i)->DeallocateBuffer();
    resetRequested_.store(false, std::memory_order_relaxed);
    initialized_.store(false, std::memory_order_release);
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element)
{
    if (findScope(scope) == nullptr)
        return kAudioUnitErr_InvalidScope;
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    // Without initialization the gate lets no render through, so the reset can run at once on the
    // caller's thread.
    if (!IsInitialized())
        return Reset(scope, element);
    // While the unit can render, the render thread performs the reset at the start of
    // its next slice, so the state it clears never changes under a render.
    ResetRequested(scope, element);
    // Scope and element share one 64-bit value so that they are read as a pair: scope 2 with
    // element 1 is stored as 0x200000001. A second request before the next slice replaces the
    // first target.
    resetTarget_.store((std::uint64_t{scope} << 32) | element, std::memory_order_relaxed);
    // The release store publishes the target written just before it; performRequestedReset() reads
    // the flag with acquire and then sees that target.
    resetRequested_.store(true, std::memory_order_release);
    return noErr;
}

void AUBase::performRequestedReset()
{
    // The plain load keeps the usual slice, with nothing requested, free of an atomic write. The
    // exchange then claims the request so that it is carried out once.
    if (!resetRequested_.load(std::memory_order_acquire) || !resetRequested_.exchange(false, std::memory_order_acq_rel))
        return;
    const std::uint64_t target = resetTarget_.load(std::memory_order_relaxed);
    Reset(AudioUnitScope(target >> 32), AudioUnitElement(target & 0xFFFFFFFFu));
}

// The host's buffers for a render that cannot run: zeros where the host gave memory.
static void writeSilence(AudioBufferList* ioData, UInt32 frames)
{
    if (ioData == nullptr)
        return;
    for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i) {
        // mBuffers is declared with one entry but the list is of variable length, hence the
        // pointer arithmetic.
        AudioBuffer& b = *(ioData->mBuffers + i);
        if (b.mData == nullptr)
            continue;
        // Computed in size_t so that large counts do not wrap in 32 bits. For 512 frames of 2
        // channels this is 4096 bytes; if the host's buffer holds 2048, just those are cleared.
        const std::size_t wanted = std::size_t(frames) * b.mNumberChannels * sizeof(Float32);
        std::memset(b.mData, 0, std::min<std::size_t>(wanted, b.mDataByteSize));
    }
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList* ioData)
{
    // Must come before the gate is read. In the other order a lifecycle step could see a count of
    // 0 and go on while this render passes the gate.
    rendersInFlight_.fetch_add(1, std::memory_order_seq_cst);
    // Counts the render out on each return and on an exception; a missed decrement would leave
    // closeRenderGate() waiting forever.
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { count.fetch_sub(1, std::memory_order_seq_cst); }
    } leave{rendersInFlight_};
    if (!renderGate_.load(std::memory_order_seq_cst)) {
        writeSilence(ioData, frames);
        return kAudioUnitErr_Uninitialized;
    }
    renderThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (timeStamp == nullptr || ioData == nullptr)
        return kAudio_ParamError;
    AUIOElement* output = GetOutput(bus);
    if (output == nullptr)
        return kAudioUnitErr_InvalidElement;
    // The output buffers were allocated for maxFramesPerSlice_ frames, so a larger slice is
    // refused, not shortened.
    if (frames > maxFramesPerSlice_)
        return kAudioUnitErr_TooManyFramesToProcess;
    if (!output->PrepareHostList(*ioData, frames))
        return kAudio_ParamError;
    // Whatever mode the host renders in, the unit renders with subnormals flushed and
    // hands the host its own mode back.
    const DenormalGuard denormals;
    // The host's buffers are only valid for this call, also when the render throws.
    struct Detach {
        AUIOElement* output;
        // Locals are destroyed in reverse order: the host's buffers are detached, then the
        // floating-point mode is restored, and last the render is counted out. A waiting lifecycle
        // step therefore goes on after the host's pointers are gone.
        ~Detach() { output->ResetBufferList(); }
    } detach{output};
    // Bus 0 is the one that runs Render(), so a reset takes effect there and not between the buses
    // of one slice.
    if (bus == 0)
        performRequestedReset();
    return RenderBus(ioActionFlags, *timeStamp, bus, frames);
}

UInt32 AUBase::Version() { return 0; }
OSStatus AUBase::Initialize() { return noErr; }
void AUBase::Cleanup() {}
OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }
// Called on the thread that asked for the reset, under the lifecycle mutex and before the request
// is published. Renders may be running meanwhile.
void AUBase::ResetRequested(AudioUnitScope, AudioUnitElement) {}

// The default clears the channels of every output bus and sets the silence flag. Channels without
// memory are skipped.
OSStatus AUBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp&, UInt32 frames)
{
    for (UInt32 bus = 0; bus < outputScope_.GetNumberOfElements(); ++bus) {
        AUIOElement* output = GetOutput(bus);
        for (UInt32 c = 0; c < output->NumberChannels(); ++c)
            if (Float32* samples = output->GetChannelData(c))
                std::memset(samples, 0, std::size_t(frames) * sizeof(Float32));
    }
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

OSStatus AUBase::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                           UInt32 frames)
{
    // Render() covers all buses when bus 0 is pulled, so the others have nothing left to compute.
    // A unit whose buses render separately has to replace this.
    return bus == 0 ? Render(ioActionFlags, timeStamp, frames) : noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

// Ids are taken to run from 0 without gaps: 5 parameters give 0 to 4. A null list asks for the
// count alone, which tells the caller how much room the list needs.
OSStatus AUBase::GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outCount)
{
    AUScope* s = findScope(scope);
    if (s == nullptr)
        return kAudioUnitErr_InvalidScope;
    AUElement* element = s->GetElement(0);
    outCount = element == nullptr ? 0 : element->GetNumberOfParameters();
    if (outList != nullptr)
        for (UInt32 i = 0; i < outCount; ++i)
            outList[i] = i;
    return noErr;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue& outValue)
{
    AUScope* s = findScope(scope);
    if (s == nullptr)
        return kAudioUnitErr_InvalidScope;
    AUElement* e = s->GetElement(element);
    if (e == nullptr)
        return kAudioUnitErr_InvalidElement;
    return e->TryGetParameter(id, outValue) ? noErr : kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32)
{
    AUScope* s = findScope(scope);
    if (s == nullptr)
        return kAudioUnitErr_InvalidScope;
    AUElement* e = s->GetElement(element);
    if (e == nullptr)
        return kAudioUnitErr_InvalidElement;
    AudioUnitParameterValue current;
    // The value read is not used; the call tests that the parameter exists, so an unknown id is
    // reported as such before its value is judged.
    if (!e->TryGetParameter(id, current))
        return kAudioUnitErr_InvalidParameter;
    // The value goes in by reference, so an override can adjust it and the adjusted value is
    // stored, or return false to refuse it.
    if (!LimitParameterValue(scope, id, value))
        return kAudioUnitErr_InvalidParameterValue;
    return e->SetParameter(id, value) ? noErr : kAudioUnitErr_InvalidParameter;
}

bool AUBase::LimitParameterValue(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterValue&) { return true; }

std::unique_ptr<AUElement> AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement element)
{
    // GetInput() and GetOutput() cast without a check, so an override must also return AUIOElement
    // or a subclass for these two scopes.
    if (scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output)
        return std::make_unique<AUIOElement>(*this, scope, element);
    return std::make_unique<AUElement>(*this, scope, element);
}

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& format)
{
    return AUIOElement::IsSupportedFormat(format);
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&, const AudioStreamBasicDescription& format)
{
    // The checked cast covers an unknown scope, a missing element and an element without a stream,
    // and answers each with the same error.
    auto* io = dynamic_cast<AUIOElement*>(GetElement(scope, element));
    if (io == nullptr)
        return kAudioUnitErr_InvalidElement;
    io->SetStreamFormat(format);
    return noErr;
}

Float64 AUBase::GetLatency() { return 0.0; }
Float64 AUBase::GetTailTime() { return 0.0; }

OSStatus AUBase::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    // Splits the status byte into message and channel and keeps 7 bits of each data byte: status
    // 0x93 becomes 0x90 on channel 3, and a data value of 200 becomes 72.
    return HandleMidiEvent(UInt8(status & 0xF0), UInt8(status & 0x0F), UInt8(data1 & 0x7F), UInt8(data2 & 0x7F),
                           offsetSampleFrame);
}

OSStatus AUBase::HandleMidiEvent(UInt8, UInt8, UInt8, UInt8, UInt32) { return kAudio_UnimplementedError; }
OSStatus AUBase::SysEx(const UInt8*, UInt32) { return kAudio_UnimplementedError; }
OSStatus AUBase::StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                           const MusicDeviceNoteParams&)
{
    return kAudio_UnimplementedError;
}
OSStatus AUBase::StopNote(MusicDeviceGroupID, NoteInstanceID, UInt32) { return kAudio_UnimplementedError; }

// Answers null for an unknown scope, which the host-facing calls turn into an error code;
// GetScope() throws instead.
AUScope* AUBase::findScope(AudioUnitScope scope)
{
    switch (scope) {
    case kAudioUnitScope_Global:
        return &globalScope_;
    case kAudioUnitScope_Input:
        return &inputScope_;
    case kAudioUnitScope_Output:
        return &outputScope_;
    case kAudioUnitScope_Group:
        return &groupScope_;
    case kAudioUnitScope_Part:
        return &partScope_;
    default:
        return nullptr;
    }
}

AUScope& AUBase::GetScope(AudioUnitScope scope)
{
    AUScope* s = findScope(scope);
    if (s == nullptr)
        throw AUError(kAudioUnitErr_InvalidScope, "no such scope");
    return *s;
}

AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element)
{
    AUScope* s = findScope(scope);
    return s == nullptr ? nullptr : s->GetElement(element);
}

AUIOElement* AUBase::GetInput(UInt32 bus) { return static_cast<AUIOElement*>(inputScope_.GetElement(bus)); }
AUIOElement* AUBase::GetOutput(UInt32 bus) { return static_cast<AUIOElement*>(outputScope_.GetElement(bus)); }

const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope, AudioUnitElement element)
{
    AUScope& s = GetScope(scope);
    // Checked before the cast below, which is valid just for the elements of these two scopes.
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        throw AUError(kAudioUnitErr_InvalidScope, "stream formats exist only in the input and output scopes");
    auto* io = static_cast<AUIOElement*>(s.GetElement(element));
    if (io == nullptr)
        throw AUError(kAudioUnitErr_InvalidElement, "no such element");
    return io->GetStreamFormat();
}

void AUBase::FillInParameterName(AudioUnitParameterInfo& info, CFStringRef name, bool release)
{
    std::string text = toStdString(name);
    if (text.size() >= sizeof(info.name)) {
        std::size_t cut = sizeof(info.name) - 1;
        // Steps back over UTF-8 continuation bytes so that no character is split. With a 52-byte
        // field the cut starts at 51; if a two-byte character begins at 50, the text is cut to 50
        // bytes.
        while (cut > 0 && (UInt8(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    // Zeroing the whole field supplies the terminator, as the text is at least one byte shorter.
    std::memset(info.name, 0, sizeof(info.name));
    std::memcpy(info.name, text.data(), text.size());
    // The full name goes along uncut and is not retained here. With release set, the flag below
    // passes the duty to release it to the receiver of the info.
    info.cfNameString = name;
    info.flags |= kAudioUnitParameterFlag_HasCFNameString;
    if (release)
        info.flags |= kAudioUnitParameterFlag_CFNameRelease;
}

}
