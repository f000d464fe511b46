#pragma once

// Parameter and property events for editors and hosts. A listener collects the events
// it registered for and delivers them later, on the run loop it was created with, in
// the mode it was given: never inside the call that caused them.
//
// Who is told. AUParameterSet and AUEventListenerNotify name a sending listener and a
// sending object (either may be null). Every registration that matches the event is
// told, except the one whose listener and object are both the sender's. An editor that
// registers with itself as object and sends its gestures as itself therefore does not
// hear its own gestures, while a change it sends with one of its controls as object
// comes back to it. The sending listener only takes part in that comparison; it need
// not be live.
//
// Property changes. A property-change registration listens to the instance itself
// (AudioUnitAddPropertyListener), so every successful AudioUnitSetProperty of that
// property and every announcement the unit makes reaches the listener, for the scope
// and element of the registration.
//
// Parameter changes made with AudioUnitSetParameter alone are not seen: that call may
// come from the render thread, which must not post work. A host whose automation
// should move an editor sets the parameter with AUParameterSet (or calls
// AUEventListenerNotify after its own set) from a control thread.
//
// Timing. An event waits the notification interval on the listener's run loop before
// it falls due; events are delivered in the order they were sent. A value change of a
// parameter that arrives while an earlier value change of the same parameter for the
// same registration is still waiting, and no later than the coalescing window after
// it, replaces the waiting value: the callback sees one event with the later value, in
// the place of the earlier one. The window is the value granularity, but never longer
// than the interval; a granularity of 0 takes the interval. An interval of 0 delivers
// at the next drain and coalesces nothing. Gestures and property changes never
// coalesce.
//
// Lifetime. After AUListenerDispose returns, no callback of that listener runs: waiting
// events are dropped, and a dispose from another thread waits for a callback in
// progress to return. Disposing from inside the listener's own callback is safe: that
// callback finishes and nothing after it is delivered. A callback that throws leaves
// the listener usable; the exception leaves through the run loop's drain.
//
// Every call answers kAudio_ParamError for a null pointer it needs, an unknown or
// disposed listener, an unknown event type or an event without an instance, and then
// changes nothing.

#include "platform/au/AudioUnitTypes.h"
#include "platform/cf/RunLoop.h"

using AudioUnitEventType = UInt32;
enum : AudioUnitEventType {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

// One event: a type and, by the type, the parameter (the three parameter events) or
// the property it concerns.
struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

struct OpaqueAUListener;
using AUEventListenerRef = OpaqueAUListener*;

// Called on the listener's run loop for each delivered event: the user data given at
// creation, the object given at registration, the event, when it happened (the
// monotonic clock in nanoseconds; for coalesced changes, the latest one) and the new
// value for a value change (0 for the other events).
using AUEventListenerProc = void (*)(void* inUserData, void* inObject, const AudioUnitEvent* inEvent,
                                     UInt64 inEventHostTime, AudioUnitParameterValue inParameterValue);

extern "C" {

// Creates a listener that delivers on inRunLoop in inRunLoopMode (null: the default
// mode). The interval and granularity are seconds, finite and not negative. The run
// loop is kept alive while the listener lives. // CT
OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                               CFRunLoopMode inRunLoopMode, Float32 inNotificationInterval,
                               Float32 inValueGranularity, AUEventListenerRef* outListener);

// Registers the listener for one event of one parameter or property; inObject is
// handed back to the callback and identifies the registration for suppression. A
// registration that already exists is kept once. A property registration answers the
// instance's status when the instance refuses the property listener. // CT
OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject, const AudioUnitEvent* inEvent);

// Removes a registration and drops its waiting events; kAudio_ParamError when there
// is no such registration. // CT
OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent);

// Tells every matching registration but the sender's about an event. A value change
// carries the parameter's current value; when the instance cannot read it, its status
// is answered and nobody is told. // CT
OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent);

// Sets a parameter on its instance and, when the set succeeded, tells every matching
// value-change registration but the sender's. A failed set answers its status and
// tells nobody. // CT
OSStatus AUParameterSet(AUEventListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames);

// Ends a listener: its registrations, its waiting events and its handle. // CT
OSStatus AUListenerDispose(AUEventListenerRef inListener);

} // extern "C"
