/*
 * Turns plain function calls on an opaque plug-in pointer into calls on the AUBase object behind
 * it. The two lookup functions map a selector to a function, and these functions reach the unit
 * through withUnit, which reads it from the block and runs the call inside guardedCall.
 * openPlugInBlock must have built the unit first; closePlugInBlock destroys it and releases the
 * block. dispatchEntryRequest offers the same functions to callers that pack a selector and
 * argument addresses into one structure, so a new selector needs matching entries in
 * argumentCount, a lookup and that switch.
 */
#include "platform/au/AUPlugInDispatch.h"

namespace quorvel {

std::mutex& componentOpenMutex()
{
    // A local static is built on first use, and the language makes that safe across threads, so
    // the mutex is usable even during static initialisation elsewhere.
    static std::mutex mutex;
    return mutex;
}

namespace {

AUBase* unitOf(void* self)
{
    auto* block = static_cast<AUPlugInBlock*>(self);
    // A null block and a block not yet opened, or already closed, look the same to callers: no
    // unit.
    return block == nullptr ? nullptr : block->unit;
}

template <class Body>
OSStatus withUnit(void* self, Body&& body) noexcept
{
    AUBase* unit = unitOf(self);
    if (unit == nullptr)
        return badComponentInstance;
    // The stated return type lets bodies return either noErr or an OSStatus. Since withUnit is
    // noexcept, an exception that got past guardedCall would end the process.
    return guardedCall([&]() -> OSStatus { return body(*unit); });
}

OSStatus initializeMethod(void* self)
{
    return withUnit(self, [](AUBase& u) { return u.DoInitialize(); });
}

OSStatus uninitializeMethod(void* self)
{
    return withUnit(self, [](AUBase& u) {
        u.DoCleanup();
        // DoCleanup's outcome is not passed on, so the host sees noErr unless the guarded call
        // itself reports otherwise.
        return noErr;
    });
}

OSStatus getPropertyInfoMethod(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               UInt32* outDataSize, Boolean* outWritable)
{
    return withUnit(self, [&](AUBase& u) {
        // The unit writes a bool while the host's pointer is to a Boolean, so the answer goes
        // through a local. It is copied only on success, leaving the host's variable untouched
        // after an error.
        bool writable = false;
        const OSStatus result = u.DispatchGetPropertyInfo(id, scope, element, outDataSize, &writable);
        if (result == noErr && outWritable != nullptr)
            *outWritable = writable;
        return result;
    });
}

OSStatus getPropertyMethod(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           void* outData, UInt32* ioDataSize)
{
    return withUnit(self, [&](AUBase& u) { return u.DispatchGetProperty(id, scope, element, outData, ioDataSize); });
}

OSStatus setPropertyMethod(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* inData, UInt32 inDataSize)
{
    return withUnit(self, [&](AUBase& u) { return u.DispatchSetProperty(id, scope, element, inData, inDataSize); });
}

OSStatus getParameterMethod(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                            AudioUnitParameterValue* outValue)
{
    // GetParameter takes a reference, so null must be stopped before the dereference. This test
    // comes first, so a null outValue gives kAudio_ParamError even without a unit.
    if (outValue == nullptr)
        return kAudio_ParamError;
    return withUnit(self, [&](AUBase& u) { return u.GetParameter(id, scope, element, *outValue); });
}

OSStatus setParameterMethod(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                            AudioUnitParameterValue value, UInt32 bufferOffset)
{
    return withUnit(self, [&](AUBase& u) { return u.SetParameter(id, scope, element, value, bufferOffset); });
}

OSStatus resetMethod(void* self, AudioUnitScope scope, AudioUnitElement element)
{
    return withUnit(self, [&](AUBase& u) { return u.DoReset(scope, element); });
}

OSStatus addPropertyListenerMethod(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                   void* userData)
{
    return withUnit(self, [&](AUBase& u) { return u.AddPropertyListener(id, proc, userData); });
}

OSStatus removePropertyListenerMethod(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    // No user data is given here, hence null with false; the variant below passes its userData
    // with true.
    return withUnit(self, [&](AUBase& u) { return u.RemovePropertyListener(id, proc, nullptr, false); });
}

OSStatus removePropertyListenerWithUserDataMethod(void* self, AudioUnitPropertyID id,
                                                  AudioUnitPropertyListenerProc proc, void* userData)
{
    return withUnit(self, [&](AUBase& u) { return u.RemovePropertyListener(id, proc, userData, true); });
}

OSStatus renderMethod(void* self, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                      UInt32 bus, UInt32 frames, AudioBufferList* ioData)
{
    return withUnit(self, [&](AUBase& u) {
        // DoRender needs a flags variable to refer to. When the host passes none, a zeroed local
        // stands in and whatever is written to it is discarded.
        AudioUnitRenderActionFlags scratch = 0;
        return u.DoRender(ioActionFlags != nullptr ? *ioActionFlags : scratch, timeStamp, bus, frames, ioData);
    });
}

OSStatus midiEventMethod(void* self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset)
{
    return withUnit(self, [&](AUBase& u) { return u.MIDIEvent(status, data1, data2, offset); });
}

OSStatus sysExMethod(void* self, const UInt8* data, UInt32 length)
{
    // Null data with length 0 is let through as an empty message.
    if (data == nullptr && length > 0)
        return kAudio_ParamError;
    return withUnit(self, [&](AUBase& u) { return u.SysEx(data, length); });
}

OSStatus startNoteMethod(void* self, MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                         NoteInstanceID* outNote, UInt32 offset, const MusicDeviceNoteParams* params)
{
    // Checked because the parameters are passed on by reference; outNote goes on as a pointer,
    // unchecked.
    if (params == nullptr)
        return kAudio_ParamError;
    return withUnit(self, [&](AUBase& u) { return u.StartNote(instrument, group, outNote, offset, *params); });
}

OSStatus stopNoteMethod(void* self, MusicDeviceGroupID group, NoteInstanceID note, UInt32 offset)
{
    return withUnit(self, [&](AUBase& u) { return u.StopNote(group, note, offset); });
}

template <class F>
AudioComponentMethod method(F* f)
{
    // The signature is lost here: the caller must cast back to the function's exact type before
    // calling, or the behaviour is undefined.
    return reinterpret_cast<AudioComponentMethod>(f);
}

// The argument at an index of an entry request, read through the pointer the host
// passed; the caller has checked the count.
template <class T>
T arg(const ComponentParameters* params, int index)
{
    // Each slot holds the address of an argument, not its value, so T must be the exact type
    // stored there. For a pointer argument the slot is a pointer to that pointer: arg<UInt32*>(p,
    // 3) reads a UInt32* from where args[3] points.
    return *static_cast<const T*>(params->args[index]);
}

// Gives the number of argument slots a request must fill, not counting the instance. It must cover
// the highest index dispatchEntryRequest reads: rendering reads slots 0 to 4, so 5. An unknown
// selector gives -1, because 0 already means no arguments.
int argumentCount(SInt16 selector)
{
    switch (selector) {
    case kComponentCanDoSelect:
        return 1;
    case kComponentVersionSelect:
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
        return 0;
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
        return 5;
    case kAudioUnitGetParameterSelect:
        return 4;
    case kAudioUnitSetParameterSelect:
        return 5;
    case kAudioUnitResetSelect:
        return 2;
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return 3;
    case kAudioUnitRemovePropertyListenerSelect:
        return 2;
    case kAudioUnitRenderSelect:
        return 5;
    case kMusicDeviceMIDIEventSelect:
        return 4;
    case kMusicDeviceSysExSelect:
        return 2;
    case kMusicDeviceStartNoteSelect:
        return 5;
    case kMusicDeviceStopNoteSelect:
        return 3;
    default:
        return -1;
    }
}

}

AudioComponentMethod lookupBaseMethod(SInt16 selector)
{
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return method(initializeMethod);
    case kAudioUnitUninitializeSelect:
        return method(uninitializeMethod);
    case kAudioUnitGetPropertyInfoSelect:
        return method(getPropertyInfoMethod);
    case kAudioUnitGetPropertySelect:
        return method(getPropertyMethod);
    case kAudioUnitSetPropertySelect:
        return method(setPropertyMethod);
    case kAudioUnitGetParameterSelect:
        return method(getParameterMethod);
    case kAudioUnitSetParameterSelect:
        return method(setParameterMethod);
    case kAudioUnitResetSelect:
        return method(resetMethod);
    case kAudioUnitAddPropertyListenerSelect:
        return method(addPropertyListenerMethod);
    case kAudioUnitRemovePropertyListenerSelect:
        return method(removePropertyListenerMethod);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return method(removePropertyListenerWithUserDataMethod);
    case kAudioUnitRenderSelect:
        return method(renderMethod);
    default:
        // Music-device selectors end here too, so a unit served by this table alone does not offer
        // them.
        return nullptr;
    }
}

AudioComponentMethod lookupMusicDeviceMethod(SInt16 selector)
{
    switch (selector) {
    case kMusicDeviceMIDIEventSelect:
        return method(midiEventMethod);
    case kMusicDeviceSysExSelect:
        return method(sysExMethod);
    case kMusicDeviceStartNoteSelect:
        return method(startNoteMethod);
    case kMusicDeviceStopNoteSelect:
        return method(stopNoteMethod);
    default:
        // Everything else falls back to the base table, so a music device offers both sets.
        return lookupBaseMethod(selector);
    }
}

OSStatus openPlugInBlock(void* self, AudioComponentInstance instance)
{
    auto* block = static_cast<AUPlugInBlock*>(self);
    // A block that already has a unit is refused; otherwise a second one would be built in the
    // storage the first still occupies.
    if (block == nullptr || block->unit != nullptr)
        return kAudio_ParamError;
    return guardedCall([&]() -> OSStatus {
        AUBase* unit = block->construct(block->storage, instance);
        try {
            unit->PostConstructor();
        } catch (...) {
            // The object is complete but block->unit is still null, so closePlugInBlock would
            // never destroy it; it has to be done here. The destructor is called directly because
            // the memory belongs to the block.
            unit->~AUBase();
            throw;
        }
        // Set last, so the methods answer badComponentInstance until PostConstructor has
        // succeeded.
        block->unit = unit;
        return noErr;
    });
}

OSStatus closePlugInBlock(void* self)
{
    auto* block = static_cast<AUPlugInBlock*>(self);
    if (block == nullptr)
        return kAudio_ParamError;
    const OSStatus result = guardedCall([&]() -> OSStatus {
        if (block->unit != nullptr) {
            AUBase* unit = block->unit;
            // Cleared before the teardown, so a call arriving through the block meanwhile finds no
            // unit.
            block->unit = nullptr;
            // Runs while the subclass is still whole; once ~AUBase's own body runs, virtual calls
            // no longer reach the subclass.
            unit->PreDestructor();
            unit->~AUBase();
        }
        return noErr;
    });
    // Outside the guarded part, so the block is released even when the teardown reports an error.
    // The block must not be touched after this, which is why the result was saved first.
    block->release(block);
    return result;
}

OSStatus dispatchEntryRequest(ComponentParameters* params, AUBase* unit) noexcept
{
    if (params == nullptr)
        return kAudio_ParamError;
    const int needed = argumentCount(params->what);
    // Decided before the arguments are looked at, so an unknown selector gives
    // badComponentSelector whatever else is wrong.
    if (needed < 0)
        return badComponentSelector;
    // Surplus arguments are accepted and ignored, and args may be null when none are needed.
    if (params->count < needed || (needed > 0 && params->args == nullptr))
        return kAudio_ParamError;
    for (int i = 0; i < needed; ++i)
        if (params->args[i] == nullptr)
            return kAudio_ParamError;
    // Answered before the unit is tested, so it works without an instance. The result is 1 or 0
    // rather than an error code; asking about kAudioUnitRenderSelect finds a count of 5 and gives
    // 1. Open and close are named separately because argumentCount does not know them.
    if (params->what == kComponentCanDoSelect) {
        const auto selector = arg<SInt16>(params, 0);
        return selector == kComponentOpenSelect || selector == kComponentCloseSelect || argumentCount(selector) >= 0
                   ? 1
                   : 0;
    }
    if (unit == nullptr)
        return badComponentInstance;
    // The entry serves the same functions as the plug-in interface, through a stand-in
    // block that points at the unit.
    AUPlugInBlock shim{};
    // Only unit is filled in, which is all the methods read. The block lives on this stack frame
    // and has no release function, so it must never reach closePlugInBlock.
    shim.unit = unit;
    void* self = &shim;
    const auto* p = params;
    switch (params->what) {
    case kComponentVersionSelect:
        // The version travels back in the result itself, not through an output argument.
        return guardedCall([&]() -> OSStatus { return OSStatus(unit->Version()); });
    case kAudioUnitInitializeSelect:
        return initializeMethod(self);
    case kAudioUnitUninitializeSelect:
        return uninitializeMethod(self);
    case kAudioUnitGetPropertyInfoSelect:
        return getPropertyInfoMethod(self, arg<AudioUnitPropertyID>(p, 0), arg<AudioUnitScope>(p, 1),
                                     arg<AudioUnitElement>(p, 2), arg<UInt32*>(p, 3), arg<Boolean*>(p, 4));
    case kAudioUnitGetPropertySelect:
        return getPropertyMethod(self, arg<AudioUnitPropertyID>(p, 0), arg<AudioUnitScope>(p, 1),
                                 arg<AudioUnitElement>(p, 2), arg<void*>(p, 3), arg<UInt32*>(p, 4));
    case kAudioUnitSetPropertySelect:
        return setPropertyMethod(self, arg<AudioUnitPropertyID>(p, 0), arg<AudioUnitScope>(p, 1),
                                 arg<AudioUnitElement>(p, 2), arg<const void*>(p, 3), arg<UInt32>(p, 4));
    case kAudioUnitGetParameterSelect:
        return getParameterMethod(self, arg<AudioUnitParameterID>(p, 0), arg<AudioUnitScope>(p, 1),
                                  arg<AudioUnitElement>(p, 2), arg<AudioUnitParameterValue*>(p, 3));
    case kAudioUnitSetParameterSelect:
        // The value is read as AudioUnitParameterValue, a float; reading the slot as an integer
        // would return its raw bits.
        return setParameterMethod(self, arg<AudioUnitParameterID>(p, 0), arg<AudioUnitScope>(p, 1),
                                  arg<AudioUnitElement>(p, 2), arg<AudioUnitParameterValue>(p, 3), arg<UInt32>(p, 4));
    case kAudioUnitResetSelect:
        return resetMethod(self, arg<AudioUnitScope>(p, 0), arg<AudioUnitElement>(p, 1));
    case kAudioUnitAddPropertyListenerSelect:
        return addPropertyListenerMethod(self, arg<AudioUnitPropertyID>(p, 0),
                                         arg<AudioUnitPropertyListenerProc>(p, 1), arg<void*>(p, 2));
    case kAudioUnitRemovePropertyListenerSelect:
        return removePropertyListenerMethod(self, arg<AudioUnitPropertyID>(p, 0),
                                            arg<AudioUnitPropertyListenerProc>(p, 1));
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return removePropertyListenerWithUserDataMethod(self, arg<AudioUnitPropertyID>(p, 0),
                                                        arg<AudioUnitPropertyListenerProc>(p, 1), arg<void*>(p, 2));
    case kAudioUnitRenderSelect:
        return renderMethod(self, arg<AudioUnitRenderActionFlags*>(p, 0), arg<const AudioTimeStamp*>(p, 1),
                            arg<UInt32>(p, 2), arg<UInt32>(p, 3), arg<AudioBufferList*>(p, 4));
    case kMusicDeviceMIDIEventSelect:
        // Note and MIDI requests are not limited to music devices here, unlike in the lookups:
        // they go to whatever the unit's own MIDIEvent, SysEx, StartNote and StopNote do.
        return midiEventMethod(self, arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2), arg<UInt32>(p, 3));
    case kMusicDeviceSysExSelect:
        return sysExMethod(self, arg<const UInt8*>(p, 0), arg<UInt32>(p, 1));
    case kMusicDeviceStartNoteSelect:
        return startNoteMethod(self, arg<MusicDeviceInstrumentID>(p, 0), arg<MusicDeviceGroupID>(p, 1),
                               arg<NoteInstanceID*>(p, 2), arg<UInt32>(p, 3), arg<const MusicDeviceNoteParams*>(p, 4));
    case kMusicDeviceStopNoteSelect:
        return stopNoteMethod(self, arg<MusicDeviceGroupID>(p, 0), arg<NoteInstanceID>(p, 1), arg<UInt32>(p, 2));
    default:
        // Reached only if argumentCount learns a selector that has no case here.
        return badComponentSelector;
    }
}

}
