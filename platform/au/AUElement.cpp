/*
 * Holds an element's parameter values in one array of atomics, where the identifier is the index,
 * and tests each identifier against parameterCount_ before the array is touched.
 */
#include "platform/au/AUElement.h"

#include "platform/au/AUError.h"

namespace quorvel {

static_assert(std::atomic<AudioUnitParameterValue>::is_always_lock_free,
              "parameters are read on the render thread and must not take a lock");

AUElement::AUElement(AUBase& audioUnit, AudioUnitScope scope, AudioUnitElement index)
    : audioUnit_(audioUnit), scope_(scope), index_(index)
{
}

AUElement::~AUElement() { CFRelease(name_); }

void AUElement::UseIndexedParameters(UInt32 count)
{
    // A second array is filled and then swapped in, because atomics cannot be copied or moved as a
    // block. If the allocation throws, the old array and count are still in place. Growing from 2
    // to 4 keeps values 0 and 1 and zeroes 2 and 3; shrinking drops the tail.
    auto storage = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(count);
    for (UInt32 i = 0; i < count; ++i)
        storage[i].store(i < parameterCount_ ? parameters_[i].load(std::memory_order_relaxed) : 0.0f,
                         std::memory_order_relaxed);
    parameters_ = std::move(storage);
    parameterCount_ = count;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const
{
    // With a count of 4, identifier 3 is the last one accepted; the identifier is unsigned, so no
    // lower bound is needed.
    if (id >= parameterCount_)
        throw AUError(kAudioUnitErr_InvalidParameter, "no such parameter in this element");
    return parameters_[id].load(std::memory_order_relaxed);
}

bool AUElement::TryGetParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const
{
    if (id >= parameterCount_)
        return false;
    value = parameters_[id].load(std::memory_order_relaxed);
    return true;
}

bool AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    if (id >= parameterCount_)
        return false;
    parameters_[id].store(value, std::memory_order_relaxed);
    return true;
}

void AUElement::SetName(CFStringRef name)
{
    if (name == name_)
        return;
    CFRetain(name);
    CFRelease(name_);
    name_ = name;
}

}
