/*
 * Forwards the C interface to the shared AUEventListenerCenter, which does the argument checks and
 * the work. Each call is wrapped in guardedCall, so whatever is thrown below comes back as a
 * status code instead of crossing the C boundary. No state is kept here.
 */
#include "platform/au/AUEventListener.h"

#include "platform/au/AUError.h"
#include "platform/au/AUEventListenerCenter.h"

// The C calls answer a status and never let an exception through (an allocation
// failure while queueing becomes kAudio_MemFullError).

using quorvel::AUEventListenerCenter;
using quorvel::guardedCall;

OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                               CFRunLoopMode inRunLoopMode, Float32 inNotificationInterval,
                               Float32 inValueGranularity, AUEventListenerRef* outListener)
{
    // The lambda can capture by reference because guardedCall runs it before returning, while the
    // arguments are still in scope.
    return guardedCall([&] {
        return AUEventListenerCenter::shared().create(inProc, inUserData, inRunLoop, inRunLoopMode,
                                                      inNotificationInterval, inValueGranularity, outListener);
    });
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject, const AudioUnitEvent* inEvent)
{
    // Looking up the center sits inside the guard as well, since its first use allocates and may
    // throw.
    return guardedCall([&] { return AUEventListenerCenter::shared().addEventType(inListener, inObject, inEvent); });
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent)
{
    return guardedCall(
        [&] { return AUEventListenerCenter::shared().removeEventType(inListener, inObject, inEvent); });
}

OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent)
{
    return guardedCall(
        [&] { return AUEventListenerCenter::shared().notify(inSendingListener, inSendingObject, inEvent); });
}

OSStatus AUParameterSet(AUEventListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames)
{
    // The set and the announcement share one guard: if queueing the event throws after the set
    // succeeded, the caller gets an error status although the parameter already has its new value.
    return guardedCall([&] {
        return AUEventListenerCenter::shared().parameterSet(inSendingListener, inSendingObject, inParameter,
                                                            inValue, inBufferOffsetInFrames);
    });
}

OSStatus AUListenerDispose(AUEventListenerRef inListener)
{
    return guardedCall([&] { return AUEventListenerCenter::shared().dispose(inListener); });
}
