/*
 * Gives the LV2 UI's editor an audio unit to talk to: a small registered component whose property
 * and parameter calls land in an EditorProxy. What the editor sets goes out through the
 * PluginChannel; what the plug-in reports comes in through portChanged, the announcement methods
 * and grainsArrived, and is stored. The editor's reads are answered from that stored copy. A
 * parameter the editor sets is stored at once, whereas a sample path or loop bounds become
 * readable only when they are announced back.
 */
#include "lv2/ui/EditorProxy.h"

#include "plugin/QuorvelProperties.h"
#include "platform/au/AudioComponent.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel::lv2 {

namespace {

constexpr OSType kProxySubType = fourCharCode("qgrp");

// The registration serves every proxy; the factory learns which one it makes from
// here (set on the main thread just around AudioComponentInstanceNew).
EditorProxy* gProxyBeingOpened = nullptr;

// One per opened instance, made by proxyFactory and deleted by proxyClose. The interface must stay
// the first member: self is the interface pointer, and ownerOf and proxyClose cast it to the whole
// struct.
struct ProxyPlugIn {
    AudioComponentPlugInInterface interface;
    EditorProxy* owner;
};

EditorProxy& ownerOf(void* self) { return *reinterpret_cast<ProxyPlugIn*>(self)->owner; }

OSStatus proxyOpen(void*, AudioComponentInstance) { return noErr; }
OSStatus proxyClose(void* self)
{
    delete reinterpret_cast<ProxyPlugIn*>(self);
    return noErr;
}
OSStatus proxyNothing(void*) { return noErr; }
// Properties live on the global scope and the element is ignored; the parameter calls below insist
// on element 0 as well.
OSStatus proxyGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                              UInt32* size, Boolean* writable)
{
    return scope == kAudioUnitScope_Global ? ownerOf(self).getPropertyInfo(id, size, writable)
                                           : kAudioUnitErr_InvalidProperty;
}
OSStatus proxyGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, void* data,
                          UInt32* size)
{
    return scope == kAudioUnitScope_Global ? ownerOf(self).getProperty(id, data, size) : kAudioUnitErr_InvalidProperty;
}
OSStatus proxySetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                          const void* data, UInt32 size)
{
    return scope == kAudioUnitScope_Global ? ownerOf(self).setProperty(id, data, size) : kAudioUnitErr_InvalidProperty;
}
OSStatus proxyGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                           Float32* value)
{
    if (scope != kAudioUnitScope_Global || element != 0)
        return kAudioUnitErr_InvalidParameter;
    return ownerOf(self).getParameter(id, value);
}
OSStatus proxySetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                           Float32 value, UInt32)
{
    if (scope != kAudioUnitScope_Global || element != 0)
        return kAudioUnitErr_InvalidParameter;
    return ownerOf(self).setParameter(id, value);
}
OSStatus proxyAddListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* data)
{
    return ownerOf(self).addPropertyListener(id, proc, data);
}
// This form of the call names no user data, so it removes each listener with this id and
// procedure.
OSStatus proxyRemoveListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    return ownerOf(self).removePropertyListener(id, proc, nullptr, true);
}
OSStatus proxyRemoveListenerWithData(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* data)
{
    return ownerOf(self).removePropertyListener(id, proc, data, false);
}

// Erases the signature so that the lookup has one return type. The caller casts back according to
// the selector, so a function's parameters must be exactly those its selector stands for.
template <typename F>
AudioComponentMethod method(F f)
{
    return reinterpret_cast<AudioComponentMethod>(f);
}

// A null answer means the selector is not supported. Rendering is among those, as the proxy makes
// no sound.
AudioComponentMethod proxyLookup(SInt16 selector)
{
    switch (selector) {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect: return method(proxyNothing);
    case kAudioUnitGetPropertyInfoSelect: return method(proxyGetPropertyInfo);
    case kAudioUnitGetPropertySelect: return method(proxyGetProperty);
    case kAudioUnitSetPropertySelect: return method(proxySetProperty);
    case kAudioUnitGetParameterSelect: return method(proxyGetParameter);
    case kAudioUnitSetParameterSelect: return method(proxySetParameter);
    case kAudioUnitAddPropertyListenerSelect: return method(proxyAddListener);
    case kAudioUnitRemovePropertyListenerSelect: return method(proxyRemoveListener);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect: return method(proxyRemoveListenerWithData);
    default: return nullptr;
    }
}

// Relies on gProxyBeingOpened, so it has to run inside the constructor's AudioComponentInstanceNew
// call; at another time the owner would be null.
AudioComponentPlugInInterface* proxyFactory(const AudioComponentDescription*)
{
    auto* plugIn = new ProxyPlugIn{{proxyOpen, proxyClose, proxyLookup, nullptr}, gProxyBeingOpened};
    return &plugIn->interface;
}

// Registers on first use; the static is initialised a single time, so later proxies share the same
// component.
AudioComponent proxyComponent()
{
    static const AudioComponent component = [] {
        const AudioComponentDescription d{kQuorvelType, kProxySubType, kQuorvelManufacturer, 0, 0};
        return AudioComponentRegister(&d, CFSTR("Quorvel: Quorvel (LV2 UI)"), kQuorvelVersion, proxyFactory);
    }();
    return component;
}

// Copies a fixed-size value out. On entry *size is the room in data, which must hold the whole
// value; on return it is the number of bytes written. On failure both stay untouched.
template <typename T>
OSStatus writeValue(void* data, UInt32* size, const T& value)
{
    if (data == nullptr || size == nullptr || *size < sizeof value)
        return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(data, &value, sizeof value);
    *size = sizeof value;
    return noErr;
}

} // namespace

// Parameters start at their construction values until portChanged brings others. If the component
// cannot be opened, unit_ stays null and no gesture listener is made.
EditorProxy::EditorProxy(PluginChannel& channel, std::string editorBundle, double sampleRate)
    : channel_(channel), editorBundle_(std::move(editorBundle)), sampleRate_(sampleRate)
{
    for (std::size_t i = 0; i < kNumberOfParameters; ++i)
        parameters_[i] = kParameters[i].constructionValue;
    gProxyBeingOpened = this;
    if (AudioComponentInstanceNew(proxyComponent(), &unit_) != noErr)
        unit_ = nullptr;
    gProxyBeingOpened = nullptr;
    if (unit_ == nullptr)
        return;
    // The editor frames knob movements with gesture notices; they become ui:touch.
    AUEventListenerCreate(gestureEvent, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0f, 0.0f, &gestures_);
    if (gestures_ == nullptr)
        return;
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                        kAudioUnitEvent_EndParameterChangeGesture}) {
            // A registration covers one event type of one parameter, hence 42 of them with 21
            // parameters. Value changes are not registered, so the notices portChanged sends do
            // not come back here.
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = {unit_, id, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(gestures_, this, &event);
        }
}

// The listener goes first because its registrations name unit_. Disposing the unit then leads to
// proxyClose, which frees the ProxyPlugIn.
EditorProxy::~EditorProxy()
{
    if (gestures_ != nullptr)
        AUListenerDispose(gestures_);
    if (unit_ != nullptr)
        AudioComponentInstanceDispose(unit_);
}

// self is the pointer given to AUEventListenerCreate. Only begin and end events are registered, so
// whatever is not a begin is an end.
void EditorProxy::gestureEvent(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue)
{
    auto* proxy = static_cast<EditorProxy*>(self);
    proxy->channel_.touchParameter(event->mArgument.mParameter.mParameterID,
                                   event->mEventType == kAudioUnitEvent_BeginParameterChangeGesture);
}

// setParameter stores a value before sending it, so when the same value comes back from the host
// the comparison is equal and the editor is not told of its own movement. An index beyond the
// parameters, such as the MPE port's, is dropped.
void EditorProxy::portChanged(std::uint32_t id, float value)
{
    if (id >= kNumberOfParameters || parameters_[id] == value)
        return;
    parameters_[id] = value;
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = {unit_, id, kAudioUnitScope_Global, 0};
    // The null listener and object mean that no listener is skipped as the sender.
    AUEventListenerNotify(nullptr, nullptr, &event);
}

void EditorProxy::sampleAnnounced(const std::string& path)
{
    if (path == samplePath_)
        return;
    samplePath_ = path;
    // The editor already shows the file it handed over itself.
    if (path == pathSentByEditor_) {
        pathSentByEditor_.clear();
        return;
    }
    tellPropertyListeners(kQuorvelProperty_FilePath);
}

// Start and end arrive separately but share one property, so a change of both tells the listeners
// twice, and at the first notice the pair is only half new.
void EditorProxy::loopStartAnnounced(std::uint32_t frames)
{
    if (frames == loopStart_)
        return;
    loopStart_ = frames;
    tellPropertyListeners(kQuorvelProperty_LoopBounds);
}

void EditorProxy::loopEndAnnounced(std::uint32_t frames)
{
    if (frames == loopStop_)
        return;
    loopStop_ = frames;
    tellPropertyListeners(kQuorvelProperty_LoopBounds);
}

// Because the round runs over a copy, a listener removed during it may still be called once more.
void EditorProxy::tellPropertyListeners(AudioUnitPropertyID id)
{
    const std::vector<Listener> listeners = listeners_;  // a listener may remove itself
    for (const Listener& l : listeners)
        if (l.id == id)
            l.proc(l.data, unit_, id, kAudioUnitScope_Global, 0);
}

OSStatus EditorProxy::getPropertyInfo(AudioUnitPropertyID id, UInt32* size, Boolean* writable)
{
    UInt32 bytes = 0;
    bool canWrite = false;
    switch (id) {
    case kAudioUnitProperty_SampleRate: bytes = sizeof(Float64); break;
    case kAudioUnitProperty_CocoaUI: bytes = sizeof(AudioUnitCocoaViewInfo); break;
    // This is the room the longest path needs; the current length is a property of its own.
    case kQuorvelProperty_FilePath: bytes = kMaxFilePathBytes; canWrite = true; break;
    case kQuorvelProperty_FilePathLength: bytes = sizeof(UInt32); break;
    case kQuorvelProperty_LoopBounds: bytes = 2 * sizeof(UInt32); canWrite = true; break;
    case kQuorvelProperty_GrainDisplay: bytes = sizeof(QuorvelGrainDisplay); break;
    default: return kAudioUnitErr_InvalidProperty;
    }
    if (size != nullptr)
        *size = bytes;
    if (writable != nullptr)
        *writable = canWrite;
    return noErr;
}

OSStatus EditorProxy::getProperty(AudioUnitPropertyID id, void* data, UInt32* size)
{
    switch (id) {
    case kAudioUnitProperty_SampleRate:
        return writeValue(data, size, Float64(sampleRate_));
    case kAudioUnitProperty_CocoaUI: {
        AudioUnitCocoaViewInfo info{};
        info.mCocoaAUViewBundleLocation = createFileURL(editorBundle_, true);
        info.mCocoaAUViewClass[0] = createCFString(kQuorvelViewFactory);
        const OSStatus s = writeValue(data, size, info);
        // On success the caller receives both references and has to release them, so they are
        // released here only when they could not be handed over.
        if (s != noErr) {
            CFRelease(info.mCocoaAUViewBundleLocation);
            CFRelease(info.mCocoaAUViewClass[0]);
        }
        return s;
    }
    case kQuorvelProperty_FilePathLength:
        return writeValue(data, size, UInt32(samplePath_.size()));
    case kQuorvelProperty_FilePath: {
        if (data == nullptr || size == nullptr)
            return kAudioUnitErr_InvalidPropertyValue;
        // Unlike the fixed-size values, a path longer than the buffer is cut, not refused. No
        // terminator is written, so the caller must go by *size.
        const auto n = std::min<std::size_t>(*size, samplePath_.size());
        std::memcpy(data, samplePath_.data(), n);
        *size = UInt32(n);
        return noErr;
    }
    case kQuorvelProperty_LoopBounds: {
        const std::array<UInt32, 2> bounds{loopStart_, loopStop_};
        return writeValue(data, size, bounds);
    }
    case kQuorvelProperty_GrainDisplay:
        return writeValue(data, size, grains_);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

void EditorProxy::grainsArrived(const void* data, std::uint32_t size)
{
    // The part before the grain array must be complete, while the array itself may be cut short;
    // the entries not sent stay zero in shot.
    constexpr std::size_t header = offsetof(QuorvelGrainDisplay, grains);
    if (data == nullptr || size < header || size > sizeof(QuorvelGrainDisplay))
        return;
    QuorvelGrainDisplay shot{};
    std::memcpy(&shot, data, size);
    // What the message says it holds, no more than it carries.
    const auto carried = static_cast<UInt32>((size - header) / sizeof(QuorvelGrainDisplay::Grain));
    // If a message claims 10 grains but carries 4, the count becomes 4, so readers do not take the
    // zeroed entries for sounding grains. The division above drops a partial grain.
    shot.grainCount = std::min({shot.grainCount, carried, QuorvelGrainDisplay::kMaxGrains});
    shot.voiceCount = std::min(shot.voiceCount, QuorvelGrainDisplay::kMaxVoices);
    // The proxy counts accepted messages itself, replacing the number that came with the message.
    shot.sequence = grains_.sequence + 1;
    grains_ = shot;
}

OSStatus EditorProxy::setProperty(AudioUnitPropertyID id, const void* data, UInt32 size)
{
    switch (id) {
    case kQuorvelProperty_AudioData:
        // The plug-in decodes the file on its own worker when it gets the path.
        return kAudioUnitErr_InvalidProperty;
    case kQuorvelProperty_FilePath: {
        if (data == nullptr || size != sizeof(CFStringRef))
            return kAudioUnitErr_InvalidPropertyValue;
        // As the instrument takes it: the data pointer is the string reference itself.
        const std::string path = toStdString(static_cast<CFStringRef>(data));
        if (path.empty())
            return kAudioUnitErr_InvalidPropertyValue;
        // Lets sampleAnnounced recognise the plug-in's answer to this path, while the flag
        // prepares the LoopBounds case for the bounds that follow. samplePath_ keeps its old value
        // until the announcement.
        pathSentByEditor_ = path;
        wholeFileLoopPending_ = true;
        channel_.setSamplePath(path);
        return kAudioUnitErr_InvalidProperty;
    }
    case kQuorvelProperty_FilePathLength:
        return kAudioUnitErr_InvalidProperty;
    case kQuorvelProperty_LoopBounds: {
        if (data == nullptr || size != 2 * sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 bounds[2];
        std::memcpy(bounds, data, sizeof bounds);
        // After a hand-over the editor sends the whole file in frames at the rate it
        // decoded at; the plug-in loops the whole file after a new path anyway, in its
        // own frames, so these bounds are not sent.
        const bool wholeFile = wholeFileLoopPending_ && bounds[0] == 0;
        wholeFileLoopPending_ = false;
        if (!wholeFile)
            channel_.setLoopBounds(bounds[0], bounds[1]);
        return kAudioUnitErr_InvalidProperty;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus EditorProxy::getParameter(AudioUnitParameterID id, Float32* value)
{
    if (id >= kNumberOfParameters)
        return kAudioUnitErr_InvalidParameter;
    if (value == nullptr)
        return kAudio_ParamError;
    *value = parameters_[id];
    return noErr;
}

OSStatus EditorProxy::setParameter(AudioUnitParameterID id, Float32 value)
{
    if (id >= kNumberOfParameters)
        return kAudioUnitErr_InvalidParameter;
    // Tested on its own because clamp would let NaN through, its comparisons being false.
    if (std::isnan(value))
        return kAudioUnitErr_InvalidParameterValue;
    // A value out of range is pulled to the nearer limit, not refused. The clamped value is both
    // stored and sent, which is what lets portChanged recognise it when it returns.
    parameters_[id] = std::clamp(value, kParameterMinimum, kParameterMaximum);
    channel_.writeParameter(id, parameters_[id]);
    return noErr;
}

// Duplicates are kept: a listener added twice is called twice, and one matching removal takes out
// both.
OSStatus EditorProxy::addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* data)
{
    if (proc == nullptr)
        return kAudio_ParamError;
    listeners_.push_back({id, proc, data});
    return noErr;
}

// With anyData set, data plays no part in the match. Finding nothing to remove still counts as
// success.
OSStatus EditorProxy::removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* data,
                                             bool anyData)
{
    std::erase_if(listeners_, [&](const Listener& l) {
        return l.id == id && l.proc == proc && (anyData || l.data == data);
    });
    return noErr;
}

} // namespace quorvel::lv2
