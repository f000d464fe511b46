/*
 * Keeps the listeners under one mutex and carries events to their callbacks. Sends pass through
 * notify or parameterSet to broadcast, while property announcements enter at propertyChanged; both
 * paths queue with enqueueLocked, release the mutex and call post, which schedules deliverDue on
 * the listener's run loop. Functions ending in Locked expect the mutex to be held. Audio unit
 * calls, scheduling and callbacks happen with it released, because they can lead back into this
 * code and the mutex is not recursive. Weak references and the disposed flag turn late deliveries
 * into no-ops.
 */
#include "platform/au/AUEventListenerCenter.h"

#include "platform/au/AudioComponent.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <thread>

namespace {

struct Registration {
    void* object;
    AudioUnitEvent event;
    std::uintptr_t tap;  // the instance property listener's key; 0 for parameter events
};

// One queued event for one registration. Two times are kept because a replaceable event clock
// decides coalescing, while delivery follows the real clock.
struct Waiting {
    void* object;
    AudioUnitEvent event;
    AudioUnitParameterValue value;
    UInt64 hostTime;
    quorvel::AUEventListenerCenter::Clock::time_point stamp;  // event clock, for coalescing
    quorvel::AUEventListenerCenter::Clock::time_point due;    // steady clock, for delivery
};

// Relies on the three parameter events being 0 to 2. A property change (3) and unknown types both
// give false, so isKnownEvent has to reject the unknown ones first.
bool isParameterEvent(AudioUnitEventType type) { return type <= kAudioUnitEvent_EndParameterChangeGesture; }

bool isKnownEvent(const AudioUnitEvent* event)
{
    if (event == nullptr || event->mEventType > kAudioUnitEvent_PropertyChange)
        return false;
    // The type decides which union member may be read, so the instance pointer is checked in that
    // member alone.
    return isParameterEvent(event->mEventType) ? event->mArgument.mParameter.mAudioUnit != nullptr
                                               : event->mArgument.mProperty.mAudioUnit != nullptr;
}

bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

bool sameProperty(const AudioUnitProperty& a, const AudioUnitProperty& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

// Types are compared first, so that both unions are known to hold the same member before either is
// read.
bool sameEvent(const AudioUnitEvent& a, const AudioUnitEvent& b)
{
    if (a.mEventType != b.mEventType)
        return false;
    return isParameterEvent(a.mEventType) ? sameParameter(a.mArgument.mParameter, b.mArgument.mParameter)
                                          : sameProperty(a.mArgument.mProperty, b.mArgument.mProperty);
}

// Nanoseconds of the steady clock, read directly so that a clock installed with setEventClock does
// not change the time reported to callbacks.
UInt64 hostTimeNow()
{
    return UInt64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}

// A listener's record. The handle a caller holds is its address; the book owns it.
struct OpaqueAUListener {
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    std::shared_ptr<quorvel::RunLoop> loop;
    std::string mode;
    double interval = 0.0;
    // Longest distance between two value changes that still coalesce; zero turns coalescing off.
    quorvel::AUEventListenerCenter::Clock::duration window{};
    std::vector<Registration> registrations;
    std::deque<Waiting> waiting;
    // Set once, under the mutex, by dispose. A round in progress may still hold the record after
    // it has left the book, and reads this flag before each event.
    bool disposed = false;
    bool delivering = false;
    // Meaningful only while delivering is true; it lets dispose recognise a call made from the
    // listener's own callback, which would otherwise wait for itself.
    std::thread::id deliveringThread;
};

namespace quorvel {

namespace {

// Clears the delivering mark when a round ends, also when a callback throws.
class DeliveryGuard {
public:
    // Expects the lock to be held, since it writes fields that dispose reads under the same mutex.
    DeliveryGuard(std::unique_lock<std::mutex>& lock, OpaqueAUListener& listener, std::condition_variable& ended)
        : lock_(lock), listener_(listener), ended_(ended)
    {
        listener_.delivering = true;
        listener_.deliveringThread = std::this_thread::get_id();
    }
    ~DeliveryGuard()
    {
        // A throwing callback arrives here with the mutex released, so it is taken again before
        // the mark is cleared. The unique_lock outlives the guard and does the final unlock.
        if (!lock_.owns_lock())
            lock_.lock();
        listener_.delivering = false;
        // Wakes a dispose on another thread that is waiting for this round to end.
        ended_.notify_all();
    }
    DeliveryGuard(const DeliveryGuard&) = delete;
    DeliveryGuard& operator=(const DeliveryGuard&) = delete;

private:
    std::unique_lock<std::mutex>& lock_;
    OpaqueAUListener& listener_;
    std::condition_variable& ended_;
};

}

AUEventListenerCenter& AUEventListenerCenter::shared()
{
    // Never destroyed: listeners may still be disposed by other objects' destructors
    // at exit.
    static auto* center = new AUEventListenerCenter;
    return *center;
}

AUEventListenerCenter::AUEventListenerCenter() = default;
AUEventListenerCenter::~AUEventListenerCenter() = default;

// An empty function brings back Clock::now(). The installed clock is called with the mutex held,
// so it must not call into the center.
void AUEventListenerCenter::setEventClock(std::function<Clock::time_point()> clock)
{
    std::lock_guard<std::mutex> lock(mutex_);
    eventClock_ = std::move(clock);
}

AUEventListenerCenter::Clock::time_point AUEventListenerCenter::eventTime() const
{
    return eventClock_ ? eventClock_() : Clock::now();
}

// The handle is compared as a key and not dereferenced, so an unknown pointer gives null instead
// of a bad read. The shared pointer returned keeps the record alive for the caller.
std::shared_ptr<OpaqueAUListener> AUEventListenerCenter::findLocked(AUEventListenerRef listener) const
{
    auto it = listeners_.find(listener);
    return it == listeners_.end() ? nullptr : it->second;
}

OSStatus AUEventListenerCenter::create(AUEventListenerProc proc, void* userData, CFRunLoopRef runLoop,
                                       CFRunLoopMode mode, Float32 notificationInterval, Float32 valueGranularity,
                                       AUEventListenerRef* outListener)
{
    if (outListener == nullptr)
        return kAudio_ParamError;
    *outListener = nullptr;
    // The finite test also catches NaN, which would pass the comparisons with zero because they
    // are false for it.
    if (proc == nullptr || runLoop == nullptr || !std::isfinite(notificationInterval) ||
        !std::isfinite(valueGranularity) || notificationInterval < 0 || valueGranularity < 0)
        return kAudio_ParamError;

    auto listener = std::make_shared<OpaqueAUListener>();
    listener->proc = proc;
    listener->userData = userData;
    listener->loop = runLoop->shared();
    listener->mode = mode == nullptr ? std::string(RunLoop::kDefaultMode) : toStdString(mode);
    listener->interval = notificationInterval;
    // With an interval of 0.1 s, a granularity of 0.03 gives a window of 0.03, while 0.2 and 0
    // both give 0.1. An interval of 0 gives a window of 0 whatever the granularity.
    const double window =
        (valueGranularity > 0 && valueGranularity < notificationInterval) ? valueGranularity : notificationInterval;
    listener->window = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window));

    std::lock_guard<std::mutex> lock(mutex_);
    // The record's own address is its key and the caller's handle, so the handle stays findable
    // until dispose erases the entry.
    listeners_.emplace(listener.get(), listener);
    *outListener = listener.get();
    return noErr;
}

// Parameter events need just an entry in the book. Property events also need a listener on the
// instance, so they take three steps: reserve a tap under the mutex, ask the instance without it,
// then look the listener up again and either record the registration or undo the tap.
OSStatus AUEventListenerCenter::addEventType(AUEventListenerRef handle, void* object, const AudioUnitEvent* event)
{
    if (!isKnownEvent(event))
        return kAudio_ParamError;
    const bool property = event->mEventType == kAudioUnitEvent_PropertyChange;
    std::uintptr_t tap = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto listener = findLocked(handle);
        if (listener == nullptr)
            return kAudio_ParamError;
        // A repeated registration succeeds without adding an entry, so one event is not queued
        // twice for the same object.
        for (const auto& registration : listener->registrations)
            if (registration.object == object && sameEvent(registration.event, *event))
                return noErr;
        if (!property) {
            listener->registrations.push_back(Registration{object, *event, 0});
            return noErr;
        }
        // The instance is given this number rather than a pointer. An announcement that arrives
        // after the tap is erased then finds no entry, where a pointer could dangle.
        tap = nextTap_++;
        // Entered before the instance is asked, so an announcement made during that call can
        // already be matched.
        taps_.emplace(tap, PropertyTap{listener, object, event->mArgument.mProperty});
    }

    // The instance is called without the book's lock: it may announce to its property
    // listeners, and so to this book, at any time.
    const AudioUnitProperty& target = event->mArgument.mProperty;
    const OSStatus status = AudioUnitAddPropertyListener(target.mAudioUnit, target.mPropertyID,
                                                         &AUEventListenerCenter::propertyChanged,
                                                         reinterpret_cast<void*>(tap));
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first lookup no longer counts, because dispose may have run while the mutex was
        // free. Dispose erases the taps it finds in registrations, and this one is not there yet,
        // so it has to be erased here.
        auto listener = findLocked(handle);
        if (status == noErr && listener != nullptr) {
            listener->registrations.push_back(Registration{object, *event, tap});
            keep = true;
        } else {
            taps_.erase(tap);
        }
    }
    if (status != noErr)
        return status;
    if (!keep) {
        // Disposed while the instance was being asked: take the property listener back.
        AudioUnitRemovePropertyListenerWithUserData(target.mAudioUnit, target.mPropertyID,
                                                    &AUEventListenerCenter::propertyChanged,
                                                    reinterpret_cast<void*>(tap));
        return kAudio_ParamError;
    }
    return noErr;
}

OSStatus AUEventListenerCenter::removeEventType(AUEventListenerRef handle, void* object, const AudioUnitEvent* event)
{
    if (!isKnownEvent(event))
        return kAudio_ParamError;
    std::uintptr_t tap = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto listener = findLocked(handle);
        if (listener == nullptr)
            return kAudio_ParamError;
        auto& registrations = listener->registrations;
        auto found = std::find_if(registrations.begin(), registrations.end(), [&](const Registration& r) {
            return r.object == object && sameEvent(r.event, *event);
        });
        if (found == registrations.end())
            return kAudio_ParamError;
        // Copied before the erase, which invalidates the iterator; the number is needed again
        // after the mutex is released.
        tap = found->tap;
        registrations.erase(found);
        // Matches object and event together, so waiting events of the same parameter for another
        // object stay queued. An event that deliverDue has already taken out is no longer in this
        // queue.
        std::erase_if(listener->waiting,
                      [&](const Waiting& w) { return w.object == object && sameEvent(w.event, *event); });
        if (tap != 0)
            taps_.erase(tap);
    }
    // The tap left the book first, so an announcement that comes in before the instance drops its
    // listener is ignored by propertyChanged.
    if (tap != 0) {
        const AudioUnitProperty& target = event->mArgument.mProperty;
        AudioUnitRemovePropertyListenerWithUserData(target.mAudioUnit, target.mPropertyID,
                                                    &AUEventListenerCenter::propertyChanged,
                                                    reinterpret_cast<void*>(tap));
    }
    return noErr;
}

OSStatus AUEventListenerCenter::notify(AUEventListenerRef sender, void* senderObject, const AudioUnitEvent* event)
{
    if (!isKnownEvent(event))
        return kAudio_ParamError;
    AudioUnitParameterValue value = 0.0f;
    // Just a value change needs a reading from the instance; gestures and property changes go out
    // with 0. A failed read returns before anything is queued.
    if (event->mEventType == kAudioUnitEvent_ParameterValueChange) {
        const AudioUnitParameter& p = event->mArgument.mParameter;
        const OSStatus status = AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
        if (status != noErr)
            return status;
    }
    broadcast(sender, senderObject, *event, value);
    return noErr;
}

OSStatus AUEventListenerCenter::parameterSet(AUEventListenerRef sender, void* senderObject,
                                             const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                                             UInt32 bufferOffset)
{
    if (parameter == nullptr || parameter->mAudioUnit == nullptr)
        return kAudio_ParamError;
    // Setting comes first, so a refused value is never announced. The value broadcast afterwards
    // is the one passed in, not one read back from the instance.
    const OSStatus status = AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID,
                                                  parameter->mScope, parameter->mElement, value, bufferOffset);
    if (status != noErr)
        return status;
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = *parameter;
    broadcast(sender, senderObject, event, value);
    return noErr;
}

// Works in two stages. Under the mutex it takes the listener out of the book and waits for a round
// on another thread; after that, with the mutex free, it cancels scheduled work and removes the
// property listeners from their instances.
OSStatus AUEventListenerCenter::dispose(AUEventListenerRef handle)
{
    std::shared_ptr<OpaqueAUListener> listener;
    std::vector<Registration> registrations;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        listener = findLocked(handle);
        if (listener == nullptr)
            return kAudio_ParamError;
        // From here on lookups fail, so a second dispose of this handle answers kAudio_ParamError
        // and no broadcast reaches the listener.
        listeners_.erase(handle);
        listener->disposed = true;
        listener->waiting.clear();
        // Moved into a local so that the instances can be called after the mutex is released.
        registrations.swap(listener->registrations);
        for (const auto& registration : registrations)
            if (registration.tap != 0)
                taps_.erase(registration.tap);
        // A round running on another thread may be inside a callback; the caller is
        // promised that none runs after this returns. From inside the listener's own
        // callback there is nothing to wait for: the round stops after it.
        if (listener->delivering && listener->deliveringThread != std::this_thread::get_id())
            deliveryEnded_.wait(lock, [&] { return !listener->delivering; });
    }
    // This pointer is the owner key that post passes to performAfter. A send that collected its
    // post before the dispose may still schedule after this line; its block then finds the record
    // gone or marked disposed.
    listener->loop->cancel(listener.get());
    for (const auto& registration : registrations) {
        if (registration.tap == 0)
            continue;
        const AudioUnitProperty& target = registration.event.mArgument.mProperty;
        AudioUnitRemovePropertyListenerWithUserData(target.mAudioUnit, target.mPropertyID,
                                                    &AUEventListenerCenter::propertyChanged,
                                                    reinterpret_cast<void*>(registration.tap));
    }
    return noErr;
}

// The instance calls this with the tap number as refCon. It turns the announcement into an event
// for the one registration behind that tap, and applies no sender suppression.
void AUEventListenerCenter::propertyChanged(void* refCon, AudioUnit unit, AudioUnitPropertyID id,
                                            AudioUnitScope scope, AudioUnitElement element)
{
    auto& center = shared();
    std::vector<Post> posts;
    {
        std::lock_guard<std::mutex> lock(center.mutex_);
        auto found = center.taps_.find(reinterpret_cast<std::uintptr_t>(refCon));
        if (found == center.taps_.end())
            return;
        const PropertyTap& tap = found->second;
        const AudioUnitProperty changed{unit, id, scope, element};
        auto listener = tap.listener.lock();
        // The instance's listener is set up by property alone, so scope and element are filtered
        // here: a registration for element 0 ignores an announcement for element 1.
        if (listener == nullptr || listener->disposed || !sameProperty(tap.property, changed))
            return;
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_PropertyChange;
        event.mArgument.mProperty = changed;
        if (center.enqueueLocked(*listener, tap.object, event, 0.0f, center.eventTime(), hostTimeNow()))
            posts.push_back(Post{listener, listener->loop, listener->mode, listener.get(), listener->interval});
    }
    post(posts);
}

// Answers true when a new entry was queued and a delivery must be posted, false when a waiting
// value was replaced, since that entry's own post covers it. The mutex must be held.
bool AUEventListenerCenter::enqueueLocked(OpaqueAUListener& listener, void* object, const AudioUnitEvent& event,
                                          AudioUnitParameterValue value, Clock::time_point stamp, UInt64 hostTime)
{
    if (event.mEventType == kAudioUnitEvent_ParameterValueChange && listener.window > Clock::duration::zero()) {
        // Searches from the newest entry back, so the first match is the latest change for this
        // object and parameter. If that one is outside the window, earlier ones are too, and the
        // search stops.
        for (auto it = listener.waiting.rbegin(); it != listener.waiting.rend(); ++it) {
            if (it->object != object || !sameEvent(it->event, event))
                continue;
            // The stamp is not renewed, so a steady stream cannot postpone delivery. With a 30 ms
            // window, changes at 0, 20 and 40 ms leave two entries: the second replaces the first,
            // but the third is 40 ms after the first entry's stamp and is queued anew.
            if (stamp - it->stamp <= listener.window) {
                it->value = value;
                it->hostTime = hostTime;
                return false;
            }
            break;
        }
    }
    // Entries are added under the mutex with a constant interval per listener, so due times never
    // decrease along the queue and deliverDue needs to look only at the front.
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(listener.interval));
    listener.waiting.push_back(Waiting{object, event, value, hostTime, stamp, due});
    return true;
}

void AUEventListenerCenter::broadcast(AUEventListenerRef sender, void* senderObject, const AudioUnitEvent& event,
                                      AudioUnitParameterValue value)
{
    const UInt64 hostTime = hostTimeNow();
    std::vector<Post> posts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One stamp and one host time serve the whole broadcast, so all listeners see the same
        // moment for the event.
        const auto stamp = eventTime();
        for (const auto& [handle, listener] : listeners_) {
            bool queued = false;
            for (const auto& registration : listener->registrations) {
                if (!sameEvent(registration.event, event))
                    continue;
                // Both parts must match. If listener L sends with object A, the registration of L
                // with A is skipped, while L with B and another listener with A are told.
                if (handle == sender && registration.object == senderObject)
                    continue;
                // The call has to stand left of the ||; on the right it would be skipped once
                // queued is true, and later registrations would miss the event.
                queued = enqueueLocked(*listener, registration.object, event, value, stamp, hostTime) || queued;
            }
            // One post per listener is enough, as a single round takes every entry that is due.
            if (queued)
                posts.push_back(Post{listener, listener->loop, listener->mode, listener.get(), listener->interval});
        }
    }
    post(posts);
}

void AUEventListenerCenter::post(const std::vector<Post>& posts)
{
    // Outside the book's lock: a run loop's wake handler runs on this thread.
    for (const auto& p : posts) {
        // The scheduled block holds a weak reference, so pending work does not keep a disposed
        // listener alive.
        std::weak_ptr<OpaqueAUListener> listener = p.listener;
        auto deliver = [listener] {
            if (auto live = listener.lock())
                shared().deliverDue(live);
        };
        p.loop->performAfter(p.delay, std::move(deliver), p.owner, p.mode);
    }
}

// The caller's shared pointer keeps the record valid for the whole round, even when a callback
// disposes its own listener.
void AUEventListenerCenter::deliverDue(const std::shared_ptr<OpaqueAUListener>& listener)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A callback that runs its run loop can lead back here; returning keeps callbacks of one
    // listener from nesting.
    if (listener->disposed || listener->delivering)
        return;
    DeliveryGuard guard(lock, *listener, deliveryEnded_);
    // Read once, so entries falling due later are not taken by this round, and a callback that
    // keeps sending events cannot hold it in the loop.
    const auto now = Clock::now();
    while (!listener->disposed && !listener->waiting.empty() && listener->waiting.front().due <= now) {
        // Copied and popped before unlocking, because sends may change the queue during the
        // callback. A value change arriving meanwhile cannot alter the event being delivered and
        // gets an entry of its own.
        const Waiting event = listener->waiting.front();
        listener->waiting.pop_front();
        lock.unlock();
        listener->proc(listener->userData, event.object, &event.event, event.hostTime, event.value);
        // Taken again before the loop condition reads disposed and the queue, which is how a
        // dispose from inside the callback stops the round.
        lock.lock();
    }
}

}
