/*
 * Serves the host-side C calls on audio components: registering and finding them, opening and
 * disposing instances, and forwarding each unit call to the plug-in. A component is reached either
 * through an interface whose methods are looked up once at open, or through one entry function
 * that receives a selector and packed arguments. A handle is the address of a record that a
 * process-wide table owns and marks as issued and, between a successful open and the dispose,
 * live. Control calls check that table under its mutex, while render-thread calls read only the
 * record's atomics. Dispose first closes the record to new calls, then waits for the calls under
 * way, and only then closes the plug-in.
 */
#include "platform/au/AudioComponent.h"

#include "platform/au/AUError.h"
#include "platform/au/ComponentRegistry.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_set>
#include <vector>

// What a handle points at. Records are never freed (see AudioComponent.h), so a
// disposed handle stays readable.
struct ComponentInstanceRecord {
    AudioComponent component = nullptr;
    // Set only once an interface-style open has succeeded, and cleared before the close. It stays
    // null for entry-style instances.
    AudioComponentPlugInInterface* plugIn = nullptr;
    // Non-null selects the entry style: callPlugIn and dispose test this field to decide how to
    // reach the plug-in.
    AudioComponentEntryFunction entry = nullptr;
    // What an entry-style plug-in stored through SetComponentInstanceStorage, normally during its
    // open. It is passed back as the second argument of each later entry call.
    std::atomic<void*> storage{nullptr};
    // False until the open has finished and again from dispose on, so a call made through the
    // handle while the open is still running is refused as well.
    std::atomic<bool> alive{false};
    std::atomic<int> activeCalls{0};
    // The threads inside a call of this instance, one slot per call under way (a
    // thread inside two nested calls holds two), so that a dispose from inside one can
    // be refused instead of waiting for itself. Kept here rather than per thread: a
    // library that a plug-in loads at run time must not have thread-local data, whose
    // first use on a new thread makes the loader allocate, on the render thread too.
    std::array<std::atomic<pthread_t>, 32> callers{};
    // Indexed by slotOf, so entry i belongs to kCachedSelectors[i]. A null entry makes the call
    // answer kAudio_UnimplementedError.
    std::array<AudioComponentMethod, 32> methods{};
};

namespace {

using Record = ComponentInstanceRecord;

// The selectors a plug-in interface is asked for once, at open.
constexpr std::array<SInt16, 16> kCachedSelectors = {
    kAudioUnitInitializeSelect, kAudioUnitUninitializeSelect, kAudioUnitGetPropertyInfoSelect,
    kAudioUnitGetPropertySelect, kAudioUnitSetPropertySelect, kAudioUnitGetParameterSelect,
    kAudioUnitSetParameterSelect, kAudioUnitResetSelect, kAudioUnitAddPropertyListenerSelect,
    kAudioUnitRemovePropertyListenerSelect, kAudioUnitRemovePropertyListenerWithUserDataSelect,
    kAudioUnitRenderSelect, kMusicDeviceMIDIEventSelect, kMusicDeviceSysExSelect, kMusicDeviceStartNoteSelect,
    kMusicDeviceStopNoteSelect,
};

// The position of a selector in kCachedSelectors, which is also its index in Record::methods:
// kAudioUnitRenderSelect gives 11. Because the array holds these positions, a new selector must be
// added there before callPlugIn can reach it in an interface-style plug-in, and the list may not
// outgrow methods.
constexpr int slotOf(SInt16 selector)
{
    for (std::size_t i = 0; i < kCachedSelectors.size(); ++i)
        if (kCachedSelectors[i] == selector)
            return int(i);
    // Callers must test for this before using the result as an index.
    return -1;
}

// Both sets are keyed by address, so an arbitrary pointer can be looked up without being
// dereferenced. live is a subset of issued: dispose erases from live only, which is how a disposed
// handle is told from one that was never given out. The mutex guards all three containers.
struct InstanceTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<Record>> all;  // every record ever issued
    std::unordered_set<const Record*> issued;
    std::unordered_set<const Record*> live;
};

InstanceTable& instances()
{
    // Allocated once and never deleted, so no static destructor can free the records at process
    // exit while another thread still holds a handle.
    static auto* table = new InstanceTable;  // records outlive every handle a host may keep
    return *table;
}

// Other threads may fill or clear their slots during the scan, but that cannot change the answer,
// since only the calling thread ever writes its own identifier. An empty slot holds a zero
// pthread_t, which is taken to match no running thread.
bool enteredOnThisThread(const Record* r)
{
    const pthread_t self = pthread_self();
    for (const auto& caller : r->callers)
        if (pthread_equal(caller.load(std::memory_order_relaxed), self))
            return true;
    return false;
}

// One call inside an instance: counted so that dispose can wait for it.
class Call {
public:
    explicit Call(Record* r) : record_(r)
    {
        // The count goes up before alive is read, while dispose clears alive before it reads the
        // count. With sequentially consistent order on all four operations at least one side sees
        // the other: either this call finds alive false and backs out, or dispose sees the count
        // and waits. Testing alive first would let a call slip in after dispose had read zero.
        record_->activeCalls.fetch_add(1, std::memory_order_seq_cst);
        if (!record_->alive.load(std::memory_order_seq_cst)) {
            record_->activeCalls.fetch_sub(1, std::memory_order_seq_cst);
            // Null marks the call as refused, so the destructor does not take the count down a
            // second time.
            record_ = nullptr;
            return;
        }
        // Only this thread reads its own marks back, so relaxed order is enough. With
        // every slot taken (32 calls at once) the call goes unmarked.
        const pthread_t self = pthread_self();
        for (std::size_t i = 0; i < record_->callers.size(); ++i) {
            // Must be reset on each pass, because a failed exchange overwrites it with the
            // identifier found in the slot. The strong form does not fail spuriously, so a free
            // slot is not passed over.
            pthread_t empty{};
            if (record_->callers[i].compare_exchange_strong(empty, self, std::memory_order_relaxed)) {
                slot_ = int(i);
                break;
            }
        }
    }
    ~Call()
    {
        if (record_ == nullptr)
            return;
        // The mark is cleared before the count drops, so when dispose reads a count of zero no
        // finished call still has a mark in the record.
        if (slot_ >= 0)
            record_->callers[std::size_t(slot_)].store(pthread_t{}, std::memory_order_relaxed);
        record_->activeCalls.fetch_sub(1, std::memory_order_seq_cst);
    }
    // A copy would take down the count and clear the slot twice.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool entered() const { return record_ != nullptr; }

private:
    Record* record_;
    int slot_ = -1;
};

// Control-thread check: the handle must be one we issued and still live.
OSStatus checkControlHandle(AudioUnit unit)
{
    if (unit == nullptr)
        return kAudio_ParamError;
    auto& t = instances();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.live.count(unit) != 0)
        return noErr;
    // Nothing here reads through the pointer, so a handle that was never issued gets a status of
    // its own rather than a memory access.
    return t.issued.count(unit) != 0 ? kAudioComponentErr_InstanceInvalidated : badComponentInstance;
}

// Forwards one call in the style the instance was opened with. Method is the plug-in's full
// signature with the self pointer first, and Args must follow its remaining parameters in order,
// because the cast below removes any check against the looked-up function.
template <class Method, class... Args>
OSStatus callPlugIn(Record* r, SInt16 selector, Args... args)
{
    if (r->entry != nullptr) {
        // Each element is the address of an argument, not its value: for AudioUnitReset
        // pointers[0] is the address of the scope, pointers[1] that of the element, and the count
        // is 2. The arguments are by-value copies that live until the entry returns. The extra
        // null keeps the array from being empty for calls such as AudioUnitInitialize and is not
        // counted.
        const void* pointers[] = {static_cast<const void*>(&args)..., nullptr};
        ComponentParameters params{selector, UInt16(sizeof...(Args)), pointers};
        return r->entry(&params, r->storage.load(std::memory_order_acquire));
    }
    const int slot = slotOf(selector);
    AudioComponentMethod m = slot < 0 ? nullptr : r->methods[std::size_t(slot)];
    if (m == nullptr)
        return kAudio_UnimplementedError;
    // The interface pointer is passed as self; for blocks from makePlugInInterface it is also the
    // address of the block.
    return reinterpret_cast<Method>(m)(r->plugIn, args...);
}

// A control call: checks the handle against the live set first.
template <class Method, class... Args>
OSStatus controlCall(AudioUnit unit, SInt16 selector, Args... args)
{
    if (OSStatus e = checkControlHandle(unit); e != noErr)
        return e;
    // The table's mutex has been released by now, so a dispose can come between the check and this
    // line. The second test, on the record itself, catches that.
    Call call(unit);
    if (!call.entered())
        return kAudioComponentErr_InstanceInvalidated;
    return quorvel::guardedCall([&] { return callPlugIn<Method>(unit, selector, args...); });
}

// A render-thread call: no lock, only the record's own counters.
template <class Method, class... Args>
OSStatus realTimeCall(AudioUnit unit, SInt16 selector, Args... args)
{
    if (unit == nullptr)
        return kAudio_ParamError;
    // Reads the record without looking it up, so the handle must have come from
    // AudioComponentInstanceNew. A disposed one is still readable and is answered with
    // kAudioComponentErr_InstanceInvalidated.
    Call call(unit);
    if (!call.entered())
        return kAudioComponentErr_InstanceInvalidated;
    return quorvel::guardedCall([&] { return callPlugIn<Method>(unit, selector, args...); });
}

// The common path of both registration calls, each of which passes null for the style it does not
// use. At least one function is required, since an instance could not be opened without it.
AudioComponent registerWith(const AudioComponentDescription* desc, CFStringRef name, UInt32 version,
                            AudioComponentFactoryFunction factory, AudioComponentEntryFunction entry)
{
    if (desc == nullptr || (factory == nullptr && entry == nullptr))
        return nullptr;
    OpaqueAudioComponent registration;
    registration.description = *desc;
    registration.name = quorvel::toStdString(name);
    registration.version = version;
    registration.factory = factory;
    registration.entry = entry;
    return quorvel::ComponentRegistry::shared().add(registration);
}

}

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc)
{
    if (inDesc == nullptr)
        return nullptr;
    // An exception must not leave through this C interface, so a failed search reads as no match.
    try {
        return quorvel::ComponentRegistry::shared().findNext(inComponent, *inDesc);
    } catch (...) {
        return nullptr;
    }
}

UInt32 AudioComponentCount(const AudioComponentDescription* inDesc)
{
    UInt32 count = 0;
    // Starts from null, the beginning of the registry, and continues from each match until none is
    // left. A null description finds nothing and so counts as 0.
    for (AudioComponent c = AudioComponentFindNext(nullptr, inDesc); c != nullptr; c = AudioComponentFindNext(c, inDesc))
        ++count;
    return count;
}

OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName)
{
    // The registry is asked by address before the component is read, so an unknown pointer is
    // rejected without being dereferenced.
    if (inComponent == nullptr || outName == nullptr || !quorvel::ComponentRegistry::shared().contains(inComponent))
        return kAudio_ParamError;
    *outName = quorvel::createCFString(inComponent->name);
    // A string that could not be created is reported as an error. Otherwise the caller owns it, by
    // the Core Foundation rule for Copy functions.
    return *outName == nullptr ? kAudio_ParamError : noErr;
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc)
{
    if (inComponent == nullptr || outDesc == nullptr)
        return kAudio_ParamError;
    *outDesc = inComponent->description;
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion)
{
    if (inComponent == nullptr || outVersion == nullptr || !quorvel::ComponentRegistry::shared().contains(inComponent))
        return kAudio_ParamError;
    *outVersion = inComponent->version;
    return noErr;
}

AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, CFStringRef inName, UInt32 inVersion,
                                      AudioComponentFactoryFunction inFactory)
{
    return registerWith(inDesc, inName, inVersion, inFactory, nullptr);
}

AudioComponent AudioComponentRegisterEntry(const AudioComponentDescription* inDesc, CFStringRef inName,
                                           UInt32 inVersion, AudioComponentEntryFunction inEntry)
{
    return registerWith(inDesc, inName, inVersion, nullptr, inEntry);
}

// Opens an instance in three steps: enter a record in the table, open the plug-in in its own
// style, then make the record live. The output handle is null from the start and is set only after
// all three have succeeded.
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance)
{
    if (outInstance == nullptr)
        return kAudio_ParamError;
    *outInstance = nullptr;
    if (inComponent == nullptr || !quorvel::ComponentRegistry::shared().contains(inComponent))
        return kAudio_ParamError;
    return quorvel::guardedCall([&]() -> OSStatus {
        auto owned = std::make_unique<Record>();
        Record* r = owned.get();
        r->component = inComponent;
        {
            auto& t = instances();
            std::lock_guard<std::mutex> lock(t.mutex);
            // The table takes ownership before any plug-in code runs, because the plug-in is given
            // this address and may keep it even if its open fails. Growing the vector moves the
            // unique_ptr but not the record, so r stays valid. After a failed open the record
            // remains issued but never becomes live.
            t.all.push_back(std::move(owned));
            t.issued.insert(r);
        }
        OSStatus result;
        if (inComponent->entry != nullptr) {
            r->entry = inComponent->entry;
            AudioComponentInstance handle = r;
            // Open takes a single argument, the address of the handle, which componentEntry reads
            // back from args[0]. No storage exists yet, so the second argument of the entry is
            // null.
            const void* args[] = {&handle};
            ComponentParameters open{kComponentOpenSelect, 1, args};
            result = r->entry(&open, nullptr);
            if (result != noErr) {
                // A failed open is followed by a close only if the plug-in had already stored
                // something. componentEntry stores its unit as the last step, so when construction
                // throws there, the storage is still null and no close is sent.
                if (void* storage = r->storage.load(std::memory_order_acquire)) {
                    ComponentParameters close{kComponentCloseSelect, 0, nullptr};
                    r->entry(&close, storage);
                }
                return result;
            }
        } else {
            AudioComponentPlugInInterface* plugIn = inComponent->factory(&inComponent->description);
            if (plugIn == nullptr || plugIn->Open == nullptr || plugIn->Close == nullptr || plugIn->Lookup == nullptr)
                return kAudioUnitErr_FailedInitialization;
            result = plugIn->Open(plugIn, r);
            if (result != noErr) {
                // The factory has already allocated the interface, and for blocks from
                // makePlugInInterface it is Close that frees it, so a failed Open needs it as
                // well.
                plugIn->Close(plugIn);
                return result;
            }
            r->plugIn = plugIn;
            // Looking the methods up now means that later calls, those on the render thread
            // included, read an array instead of calling into the plug-in's Lookup.
            for (std::size_t i = 0; i < kCachedSelectors.size(); ++i)
                r->methods[i] = plugIn->Lookup(kCachedSelectors[i]);
        }
        {
            auto& t = instances();
            std::lock_guard<std::mutex> lock(t.mutex);
            // Comes after the entry, the interface and the methods are in place: a thread that
            // sees alive as true also sees those fields filled in. alive and the live set change
            // together under the mutex here and in dispose.
            r->alive.store(true, std::memory_order_seq_cst);
            t.live.insert(r);
        }
        *outInstance = r;
        return noErr;
    });
}

// Takes the handle out of use, waits for the calls inside it and then closes the plug-in. The
// record itself stays in the table, so a second dispose finds it issued but not live and answers
// kAudioComponentErr_InstanceInvalidated.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance)
{
    if (inInstance == nullptr)
        return kAudio_ParamError;
    Record* r = inInstance;
    {
        auto& t = instances();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.live.count(r) == 0)
            return t.issued.count(r) != 0 ? kAudioComponentErr_InstanceInvalidated : badComponentInstance;
        // A dispose made from within one of the instance's own calls would wait below for a count
        // that its own thread holds up. The test comes before anything changes, so a refused
        // dispose leaves the instance live and usable.
        if (enteredOnThisThread(r))
            return kAudioUnitErr_CannotDoInCurrentContext;
        t.live.erase(r);
        // From here new calls back out. The mutex is released before the wait, so calls on this or
        // other instances can still take it.
        r->alive.store(false, std::memory_order_seq_cst);
    }
    // Calls that entered before the dispose finish first.
    while (r->activeCalls.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    return quorvel::guardedCall([&]() -> OSStatus {
        if (r->entry != nullptr) {
            ComponentParameters close{kComponentCloseSelect, 0, nullptr};
            // The exchange empties the field before the entry runs, so GetComponentInstanceStorage
            // already answers null while the plug-in is closing.
            return r->entry(&close, r->storage.exchange(nullptr));
        }
        AudioComponentPlugInInterface* plugIn = r->plugIn;
        // Cleared first because Close may free the interface; the local copy carries the pointer
        // into the call.
        r->plugIn = nullptr;
        return plugIn->Close(plugIn);
    });
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance)
{
    // Still answers after a dispose, since the record and its component field are kept.
    return inInstance == nullptr ? nullptr : inInstance->component;
}

// Does not test alive, because an entry-style plug-in calls this from within its open, when the
// instance is not live yet. The release store pairs with the acquire loads in callPlugIn and
// GetComponentInstanceStorage, so a thread that reads the pointer also sees the object built
// behind it.
void SetComponentInstanceStorage(ComponentInstance inInstance, void* inStorage)
{
    if (inInstance != nullptr)
        inInstance->storage.store(inStorage, std::memory_order_release);
}

void* GetComponentInstanceStorage(ComponentInstance inInstance)
{
    return inInstance == nullptr ? nullptr : inInstance->storage.load(std::memory_order_acquire);
}

OSStatus AudioUnitInitialize(AudioUnit inUnit)
{
    return controlCall<OSStatus (*)(void*)>(inUnit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit)
{
    return controlCall<OSStatus (*)(void*)>(inUnit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable)
{
    using M = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32*, Boolean*);
    return controlCall<M>(inUnit, kAudioUnitGetPropertyInfoSelect, inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize)
{
    using M = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*);
    return controlCall<M>(inUnit, kAudioUnitGetPropertySelect, inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize)
{
    using M = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32);
    return controlCall<M>(inUnit, kAudioUnitSetPropertySelect, inID, inScope, inElement, inData, inDataSize);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData)
{
    using M = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*);
    return controlCall<M>(inUnit, kAudioUnitAddPropertyListenerSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                         AudioUnitPropertyListenerProc inProc)
{
    using M = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc);
    return controlCall<M>(inUnit, kAudioUnitRemovePropertyListenerSelect, inID, inProc);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc, void* inProcUserData)
{
    using M = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*);
    return controlCall<M>(inUnit, kAudioUnitRemovePropertyListenerWithUserDataSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue)
{
    using M = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue*);
    // Parameter access takes the path without a lock, so it can be used on the render thread. The
    // property, reset and initialise calls go through controlCall, which takes the table's mutex.
    return realTimeCall<M>(inUnit, kAudioUnitGetParameterSelect, inID, inScope, inElement, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames)
{
    using M = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue,
                           UInt32);
    return realTimeCall<M>(inUnit, kAudioUnitSetParameterSelect, inID, inScope, inElement, inValue,
                           inBufferOffsetInFrames);
}

OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData)
{
    using M = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList*);
    return realTimeCall<M>(inUnit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber,
                           inNumberFrames, ioData);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement)
{
    using M = OSStatus (*)(void*, AudioUnitScope, AudioUnitElement);
    return controlCall<M>(inUnit, kAudioUnitResetSelect, inScope, inElement);
}

OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent inUnit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                              UInt32 inOffsetSampleFrame)
{
    using M = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    return realTimeCall<M>(inUnit, kMusicDeviceMIDIEventSelect, inStatus, inData1, inData2, inOffsetSampleFrame);
}

OSStatus MusicDeviceSysEx(MusicDeviceComponent inUnit, const UInt8* inData, UInt32 inLength)
{
    using M = OSStatus (*)(void*, const UInt8*, UInt32);
    return realTimeCall<M>(inUnit, kMusicDeviceSysExSelect, inData, inLength);
}

OSStatus MusicDeviceStartNote(MusicDeviceComponent inUnit, MusicDeviceInstrumentID inInstrument,
                              MusicDeviceGroupID inGroupID, NoteInstanceID* outNoteInstanceID,
                              UInt32 inOffsetSampleFrame, const MusicDeviceNoteParams* inParams)
{
    using M = OSStatus (*)(void*, MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                           const MusicDeviceNoteParams*);
    // For an entry-style plug-in the parameter block holds five addresses. args[2] is the address
    // of the outNoteInstanceID pointer rather than the pointer itself, so the entry goes through
    // two levels to write the identifier.
    return realTimeCall<M>(inUnit, kMusicDeviceStartNoteSelect, inInstrument, inGroupID, outNoteInstanceID,
                           inOffsetSampleFrame, inParams);
}

OSStatus MusicDeviceStopNote(MusicDeviceComponent inUnit, MusicDeviceGroupID inGroupID,
                             NoteInstanceID inNoteInstanceID, UInt32 inOffsetSampleFrame)
{
    using M = OSStatus (*)(void*, MusicDeviceGroupID, NoteInstanceID, UInt32);
    return realTimeCall<M>(inUnit, kMusicDeviceStopNoteSelect, inGroupID, inNoteInstanceID, inOffsetSampleFrame);
}
