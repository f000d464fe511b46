#pragma once

// The process-wide book of event listeners behind the AUEventListener calls: which
// listener registered for what, the events waiting on each listener's run loop, and
// the property listeners it holds on instances. The semantics are those described in
// AUEventListener.h; this class is what the C calls forward to.
//
// One mutex guards the book. It is never held while a callback runs, while a run loop
// is posted to, or while an instance is called, so callbacks may call back into any of
// these functions and instances may announce properties from inside them.

#include "platform/au/AUEventListener.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

class AUEventListenerCenter {
public:
    using Clock = std::chrono::steady_clock;

    static AUEventListenerCenter& shared();  // CT

    ~AUEventListenerCenter();
    AUEventListenerCenter(const AUEventListenerCenter&) = delete;
    AUEventListenerCenter& operator=(const AUEventListenerCenter&) = delete;

    OSStatus create(AUEventListenerProc proc, void* userData, CFRunLoopRef runLoop, CFRunLoopMode mode,
                    Float32 notificationInterval, Float32 valueGranularity, AUEventListenerRef* outListener);  // CT
    OSStatus addEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);     // CT
    OSStatus removeEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);  // CT
    OSStatus notify(AUEventListenerRef sender, void* senderObject, const AudioUnitEvent* event);       // CT
    OSStatus parameterSet(AUEventListenerRef sender, void* senderObject, const AudioUnitParameter* parameter,
                          AudioUnitParameterValue value, UInt32 bufferOffset);  // CT
    OSStatus dispose(AUEventListenerRef listener);                              // CT

    // The clock that stamps events for coalescing (null: the steady clock). Delivery
    // times always follow the steady clock, so a test can place two changes a chosen
    // distance apart without racing the scheduler. // CT
    void setEventClock(std::function<Clock::time_point()> clock);

private:
    // Only the shared book exists: instances call back into it through a plain function.
    AUEventListenerCenter();

    struct PropertyTap {
        std::weak_ptr<OpaqueAUListener> listener;
        void* object;
        AudioUnitProperty property;
    };
    struct Post {
        std::weak_ptr<OpaqueAUListener> listener;
        std::shared_ptr<RunLoop> loop;
        std::string mode;
        const void* owner;
        double delay;
    };

    static void propertyChanged(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element);

    std::shared_ptr<OpaqueAUListener> findLocked(AUEventListenerRef listener) const;
    // Queues an event for one registration; answers whether a delivery must be posted.
    bool enqueueLocked(OpaqueAUListener& listener, void* object, const AudioUnitEvent& event,
                       AudioUnitParameterValue value, Clock::time_point stamp, UInt64 hostTime);
    void broadcast(AUEventListenerRef sender, void* senderObject, const AudioUnitEvent& event,
                   AudioUnitParameterValue value);
    void deliverDue(const std::shared_ptr<OpaqueAUListener>& listener);
    static void post(const std::vector<Post>& posts);
    Clock::time_point eventTime() const;

    mutable std::mutex mutex_;
    std::condition_variable deliveryEnded_;
    std::unordered_map<const OpaqueAUListener*, std::shared_ptr<OpaqueAUListener>> listeners_;
    std::unordered_map<std::uintptr_t, PropertyTap> taps_;
    std::uintptr_t nextTap_ = 1;
    std::function<Clock::time_point()> eventClock_;
};

}
