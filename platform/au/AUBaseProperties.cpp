// Property dispatch of AUBase: the standard properties and the listener list.

#include "platform/au/AUBase.h"

#include "platform/au/AUError.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// Copies the bytes out instead of casting the pointer, because a host's buffer need not be aligned
// for T. The caller must know that sizeof(T) bytes are there; setStandardProperty makes sure of it
// with its size check.
template <class T>
T readValue(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// A plain byte copy that touches no reference counts: a Core Foundation reference written with it
// must be retained beforehand if the receiver is to own it.
template <class T>
void writeValue(void* data, const T& value)
{
    std::memcpy(data, &value, sizeof value);
}

}

// DispatchGetProperty asks this before it cuts a value short. The Cocoa view and MIDI callback
// identifiers are listed although the standard properties below do not include them, so the rule
// also covers units that serve them in an override.
bool AUBase::handsOverReferences(AudioUnitPropertyID id)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ElementName:
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_CocoaUI:
    case kAudioUnitProperty_MIDIOutputCallbackInfo:
        return true;
    default:
        return false;
    }
}

// Tests the scope before the element, so an unknown scope answers kAudioUnitErr_InvalidScope
// whatever the element number is.
OSStatus AUBase::checkElement(AudioUnitScope scope, AudioUnitElement element)
{
    AUScope* s = findScope(scope);
    if (s == nullptr)
        return kAudioUnitErr_InvalidScope;
    return s->GetElement(element) == nullptr ? kAudioUnitErr_InvalidElement : noErr;
}

// The global scope stores no rate of its own, so the answer is borrowed: output 0 first, then
// input 0, then the default. With output 0 at 48000 and input 0 at 44100 the unit reports 48000;
// with neither bus it reports 44100.
Float64 AUBase::unitSampleRate()
{
    if (AUIOElement* out = GetOutput(0))
        return out->GetStreamFormat().mSampleRate;
    if (AUIOElement* in = GetInput(0))
        return in->GetStreamFormat().mSampleRate;
    return kDefaultSampleRate;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32* outDataSize, bool* outWritable)
{
    UInt32 size = 0;
    bool writable = false;
    // The virtual step fills locals, so the caller's variables stay untouched on failure and the
    // step never has to deal with a null pointer.
    const OSStatus result = GetPropertyInfo(id, scope, element, size, writable);
    if (result != noErr)
        return result;
    if (outDataSize != nullptr)
        *outDataSize = size;
    if (outWritable != nullptr)
        *outWritable = writable;
    return noErr;
}

// Asks GetPropertyInfo for the size first, and that size picks the path: written straight into the
// host's buffer when it fits, refused or cut when it does not. Both calls are virtual, so a unit
// that overrides one must keep the two in agreement about the size.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* outData, UInt32* ioDataSize)
{
    if (outData == nullptr || ioDataSize == nullptr)
        return kAudio_ParamError;
    UInt32 size = 0;
    bool writable = false;
    OSStatus result = GetPropertyInfo(id, scope, element, size, writable);
    if (result != noErr)
        return result;
    if (*ioDataSize >= size) {
        result = GetProperty(id, scope, element, outData);
        // Lowers the caller's size to what was really written: a 16-byte buffer offered for the
        // 8-byte latency comes back with 8. On failure the size is left alone.
        if (result == noErr)
            *ioDataSize = size;
        return result;
    }
    // Must come before GetProperty runs: the getter would retain an object into the temporary
    // buffer, and the cut copy would leave nobody able to release it.
    if (handsOverReferences(id))
        return kAudio_ParamError;
    // A short buffer gets the leading part of the whole value.
    std::vector<UInt8> whole(size, 0);
    result = GetProperty(id, scope, element, whole.data());
    if (result != noErr)
        return result;
    // *ioDataSize is smaller than size here, so the copy stays inside both buffers, and it already
    // equals the number of bytes written. For a list of ten 4-byte parameter identifiers, a
    // 20-byte buffer receives the first five.
    std::memcpy(outData, whole.data(), *ioDataSize);
    return noErr;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* inData, UInt32 inDataSize)
{
    // Null data selects removal whatever inDataSize says. Either way the notice follows the
    // change, so a listener that reads the property back gets the new state. Old and new values
    // are not compared: setting the same value again is announced too.
    const OSStatus result =
        inData == nullptr ? RemovePropertyValue(id, scope, element) : SetProperty(id, scope, element, inData, inDataSize);
    if (result == noErr)
        PropertyChanged(id, scope, element);
    return result;
}

OSStatus AUBase::RemovePropertyValue(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) { return kAudio_ParamError; }

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 UInt32& outDataSize, bool& outWritable)
{
    return getStandardPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    return getStandardProperty(id, scope, element, outData);
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* inData, UInt32 inDataSize)
{
    return setStandardProperty(id, scope, element, inData, inDataSize);
}

// Validates the address as well as reporting the size. getStandardProperty and setStandardProperty
// both call it first, and their cases rely on that when they use findScope or GetElement without a
// null test. Relaxing a check here would let a null pointer through there.
OSStatus AUBase::getStandardPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32& outDataSize, bool& outWritable)
{
    const bool global = scope == kAudioUnitScope_Global;
    const bool io = scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
    // Shared check for properties that exist just once per unit. The out values are written after
    // both tests, so a refused request leaves them as they were.
    auto globalOnly = [&](UInt32 size, bool writable) -> OSStatus {
        if (!global)
            return kAudioUnitErr_InvalidScope;
        if (element != 0)
            return kAudioUnitErr_InvalidElement;
        outDataSize = size;
        outWritable = writable;
        return noErr;
    };
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return globalOnly(sizeof(CFPropertyListRef), true);
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return globalOnly(sizeof(UInt32), true);
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        return globalOnly(sizeof(Float64), false);
    case kAudioUnitProperty_RenderQuality:
    case kAudioUnitProperty_OfflineRender:
        return globalOnly(sizeof(UInt32), true);
    case kAudioUnitProperty_CPULoad:
        return globalOnly(sizeof(Float32), true);
    case kAudioUnitProperty_PresentPreset:
        return globalOnly(sizeof(AUPreset), true);
    case kAudioUnitProperty_SampleRate:
        if (!global && !io)
            return kAudioUnitErr_InvalidScope;
        // Covers the global scope too: its rate is readable and settable, but on an existing
        // element.
        if (OSStatus e = checkElement(scope, element); e != noErr)
            return e;
        outDataSize = sizeof(Float64);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        if (!io)
            return kAudioUnitErr_InvalidScope;
        if (OSStatus e = checkElement(scope, element); e != noErr)
            return e;
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        if (findScope(scope) == nullptr)
            return kAudioUnitErr_InvalidScope;
        UInt32 count = 0;
        // A null list makes this a pure count. Three parameters give 3 * 4 = 12 bytes; a scope
        // without parameters gives size 0, which is a valid answer and not an error.
        if (OSStatus e = GetParameterList(scope, nullptr, count); e != noErr)
            return e;
        outDataSize = count * UInt32(sizeof(AudioUnitParameterID));
        outWritable = false;
        return noErr;
    }
    // The element argument carries a parameter identifier for this property, so it is not checked
    // as an element. An identifier the unit does not know passes here and is refused by
    // GetParameterInfo when the value is read.
    case kAudioUnitProperty_ParameterInfo:
        if (findScope(scope) == nullptr)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(AudioUnitParameterInfo);
        outWritable = false;
        return noErr;
    // The count belongs to the scope as a whole, so the element number is ignored.
    case kAudioUnitProperty_ElementCount:
        if (findScope(scope) == nullptr)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = false;
        return noErr;
    case kAudioUnitProperty_ElementName:
        if (OSStatus e = checkElement(scope, element); e != noErr)
            return e;
        outDataSize = sizeof(CFStringRef);
        outWritable = true;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Expects outData to hold the full reported size; DispatchGetProperty arranges that. It calls
// getStandardPropertyInfo directly rather than the virtual GetPropertyInfo, so a unit's override
// does not change which addresses are accepted here.
OSStatus AUBase::getStandardProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* outData)
{
    UInt32 size = 0;
    bool writable = false;
    if (OSStatus e = getStandardPropertyInfo(id, scope, element, size, writable); e != noErr)
        return e;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return SaveState(static_cast<CFPropertyListRef*>(outData));
    case kAudioUnitProperty_MaximumFramesPerSlice:
        writeValue(outData, maxFramesPerSlice_);
        return noErr;
    case kAudioUnitProperty_Latency:
        writeValue(outData, GetLatency());
        return noErr;
    case kAudioUnitProperty_TailTime:
        writeValue(outData, GetTailTime());
        return noErr;
    case kAudioUnitProperty_RenderQuality:
        writeValue(outData, renderQuality_);
        return noErr;
    case kAudioUnitProperty_OfflineRender:
        // Reported as 0 or 1, not as the number the host sent: a set of 7 reads back as 1.
        writeValue(outData, UInt32(IsOfflineRender() ? 1 : 0));
        return noErr;
    case kAudioUnitProperty_CPULoad:
        writeValue(outData, cpuLoad_);
        return noErr;
    case kAudioUnitProperty_PresentPreset: {
        // The placeholder name stands in until a preset name has been stored, so the retain that
        // follows has a string to work on.
        AUPreset preset{presetNumber_, presetName_ != nullptr ? presetName_ : CFSTR("Untitled")};
        // The host receives its own reference and releases it; without this retain, that release
        // would take away the one the unit holds.
        CFRetain(preset.presetName);
        writeValue(outData, preset);
        return noErr;
    }
    case kAudioUnitProperty_SampleRate: {
        // The cast holds because the check above let through just global, input and output, and
        // CreateElement makes AUIOElement for the last two. An override of CreateElement must keep
        // to that.
        const Float64 rate = scope == kAudioUnitScope_Global
                                 ? unitSampleRate()
                                 : static_cast<AUIOElement*>(GetElement(scope, element))->GetStreamFormat().mSampleRate;
        writeValue(outData, rate);
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat:
        writeValue(outData, static_cast<AUIOElement*>(GetElement(scope, element))->GetStreamFormat());
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        // Turns the byte size back into a count, 12 / 4 = 3, which sizes the list before
        // GetParameterList fills it and sets the count again.
        UInt32 count = size / UInt32(sizeof(AudioUnitParameterID));
        std::vector<AudioUnitParameterID> ids(count);
        if (OSStatus e = GetParameterList(scope, ids.data(), count); e != noErr)
            return e;
        // A scope without parameters has nothing to copy (and its empty list no
        // storage to copy from).
        if (!ids.empty())
            std::memcpy(outData, ids.data(), std::min<std::size_t>(size, ids.size() * sizeof(AudioUnitParameterID)));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        // Zeroed first, so fields the unit does not fill in reach the host as zero instead of
        // stack contents.
        AudioUnitParameterInfo info{};
        if (OSStatus e = GetParameterInfo(scope, element, info); e != noErr)
            return e;
        writeValue(outData, info);
        return noErr;
    }
    case kAudioUnitProperty_ElementCount:
        writeValue(outData, findScope(scope)->GetNumberOfElements());
        return noErr;
    case kAudioUnitProperty_ElementName: {
        CFStringRef name = GetElement(scope, element)->GetName();
        // A nameless element answers with an error instead of handing out a null reference, and
        // CFRetain below must not be given null.
        if (name == nullptr)
            return kAudioUnitErr_PropertyNotInUse;
        writeValue(outData, static_cast<CFStringRef>(CFRetain(name)));
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Checks run in a fixed order: address, then writability, then size. The size must match exactly,
// not merely suffice, so each readValue below stays inside the host's data; 8 bytes sent for a
// UInt32 property are refused.
OSStatus AUBase::setStandardProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* inData, UInt32 inDataSize)
{
    UInt32 size = 0;
    bool writable = false;
    if (OSStatus e = getStandardPropertyInfo(id, scope, element, size, writable); e != noErr)
        return e;
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    if (inDataSize != size)
        return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        auto tree = readValue<CFPropertyListRef>(inData);
        // This is a null reference inside valid data, unlike null inData, which
        // DispatchSetProperty has already turned into RemovePropertyValue.
        if (tree == nullptr)
            return kAudioUnitErr_InvalidPropertyValue;
        return RestoreState(tree);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        const auto frames = readValue<UInt32>(inData);
        // The output elements' buffers are allocated for this maximum when the unit is
        // initialised, so it has to stay fixed until the unit is uninitialised.
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        if (frames == 0)
            return kAudioUnitErr_InvalidPropertyValue;
        maxFramesPerSlice_ = frames;
        return noErr;
    }
    case kAudioUnitProperty_RenderQuality: {
        const auto quality = readValue<UInt32>(inData);
        // The value is unsigned, so the upper bound is the whole range check; the bound itself is
        // also the starting value.
        if (quality > kRenderQuality_Max)
            return kAudioUnitErr_InvalidPropertyValue;
        renderQuality_ = quality;
        return noErr;
    }
    case kAudioUnitProperty_OfflineRender:
        // Any value but 0 is on; the unit reads the switch as its renders start.
        offlineRender_.store(readValue<UInt32>(inData) != 0, std::memory_order_release);
        return noErr;
    case kAudioUnitProperty_CPULoad: {
        const auto load = readValue<Float32>(inData);
        // Written as a negated range so that NaN, which fails both comparisons, is refused along
        // with values outside 0 to 1.
        if (!(load >= 0.0f && load <= 1.0f))
            return kAudioUnitErr_InvalidPropertyValue;
        cpuLoad_ = load;
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
        const auto preset = readValue<AUPreset>(inData);
        if (preset.presetName != nullptr && CFGetTypeID(preset.presetName) != kCFTypeIDString)
            return kAudioUnitErr_InvalidPropertyValue;
        CFRetain(preset.presetName);
        CFRelease(presetName_);
        presetName_ = preset.presetName;
        presetNumber_ = preset.presetNumber;
        return noErr;
    }
    case kAudioUnitProperty_SampleRate: {
        const auto rate = readValue<Float64>(inData);
        // The finite test catches NaN and infinity. It precedes the initialised test, so a bad
        // rate answers kAudioUnitErr_InvalidPropertyValue in either state.
        if (!(std::isfinite(rate) && rate > 0))
            return kAudioUnitErr_InvalidPropertyValue;
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        std::vector<std::pair<AudioUnitScope, AudioUnitElement>> targets;
        // A global rate is applied to all input and output elements: one input and two outputs
        // make three targets. On another scope just the addressed element changes.
        if (scope == kAudioUnitScope_Global) {
            for (UInt32 i = 0; i < inputScope_.GetNumberOfElements(); ++i)
                targets.emplace_back(kAudioUnitScope_Input, i);
            for (UInt32 i = 0; i < outputScope_.GetNumberOfElements(); ++i)
                targets.emplace_back(kAudioUnitScope_Output, i);
        } else {
            targets.emplace_back(scope, element);
        }
        // A first pass only asks ValidFormat and changes nothing, so a rate that one element
        // cannot take is refused before another has been switched to it.
        for (const auto& [s, e] : targets) {
            const auto previous = static_cast<AUIOElement*>(GetElement(s, e))->GetStreamFormat();
            auto format = previous;
            format.mSampleRate = rate;
            if (!ValidFormat(s, e, format))
                return kAudioUnitErr_FormatNotSupported;
        }
        for (const auto& [s, e] : targets) {
            // A copy, not a reference: ChangeStreamFormat gets the old format even if it
            // overwrites the one stored in the element. Starting from the element's own format
            // keeps its channel count and layout; only the rate differs.
            const auto previous = static_cast<AUIOElement*>(GetElement(s, e))->GetStreamFormat();
            auto format = previous;
            format.mSampleRate = rate;
            if (OSStatus r = ChangeStreamFormat(s, e, previous, format); r != noErr)
                return r;
        }
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        const auto format = readValue<AudioStreamBasicDescription>(inData);
        // Tested before ValidFormat, so an initialised unit answers kAudioUnitErr_Initialized even
        // for a format it would not support.
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        if (!ValidFormat(scope, element, format))
            return kAudioUnitErr_FormatNotSupported;
        const auto previous = static_cast<AUIOElement*>(GetElement(scope, element))->GetStreamFormat();
        return ChangeStreamFormat(scope, element, previous, format);
    }
    case kAudioUnitProperty_ElementName: {
        auto name = readValue<CFStringRef>(inData);
        // Null is let past the type test, since CFGetTypeID cannot take it, and goes on to
        // SetName. A non-null object that is not a string is refused before the element sees it.
        if (name != nullptr && CFGetTypeID(name) != kCFTypeIDString)
            return kAudioUnitErr_InvalidPropertyValue;
        GetElement(scope, element)->SetName(name);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Duplicates are not looked for: the same proc added twice for an identifier is called twice per
// change. The record is built before the lock is taken, which keeps the locked part to the append.
OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData)
{
    if (proc == nullptr)
        return kAudio_ParamError;
    auto listener = std::make_shared<Listener>();
    listener->id = id;
    listener->proc = proc;
    listener->userData = userData;
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeners_.push_back(std::move(listener));
    return noErr;
}

// Answers noErr even when nothing matched, so removing twice is harmless to the caller.
OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                                        bool matchUserData)
{
    if (proc == nullptr)
        return kAudio_ParamError;
    std::lock_guard<std::mutex> lock(listenerMutex_);
    std::erase_if(listeners_, [&](const std::shared_ptr<Listener>& l) {
        // With matchUserData false the user data is ignored, so registrations of one proc with
        // different user data all go at once.
        const bool match = l->id == id && l->proc == proc && (!matchUserData || l->userData == userData);
        if (match)
            l->removed.store(true, std::memory_order_relaxed);
        return match;
    });
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    // The matching listeners are copied under the lock and called after it is released. The mutex
    // is not recursive, so a listener that adds or removes listeners from its callback would
    // otherwise deadlock. The shared pointers keep a record alive when it is erased from the list
    // meanwhile; a listener added during the round first hears of the next change.
    std::vector<std::shared_ptr<Listener>> round;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        for (const auto& l : listeners_)
            if (l->id == id)
                round.push_back(l);
    }
    // The copy still contains listeners erased since it was made, so the flag set by
    // RemovePropertyListener is read just before each call. If the first listener removes the
    // third, the third is skipped in this same round.
    for (const auto& l : round)
        if (!l->removed.load(std::memory_order_relaxed))
            l->proc(l->userData, instance_, id, scope, element);
}

}
