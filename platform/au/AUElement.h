#pragma once

// One element of a scope: its parameters and its name. Parameters live in indexed
// storage (identifiers 0 to count - 1, no gaps), each an atomic float read and
// written with relaxed ordering, so the render thread reads them race-free while any
// thread sets them. The storage itself is sized only while nothing renders.

#include "platform/au/AudioUnitTypes.h"

#include <atomic>
#include <memory>

namespace quorvel {

class AUBase;

class AUElement {
public:
    AUElement(AUBase& audioUnit, AudioUnitScope scope, AudioUnitElement index);
    virtual ~AUElement();
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase& GetAudioUnit() const { return audioUnit_; }  // CT RT
    AudioUnitScope GetScope() const { return scope_; }    // CT RT
    AudioUnitElement GetIndex() const { return index_; }  // CT RT

    // Makes room for count parameters, all 0.0; values already there are kept. // OFF
    void UseIndexedParameters(UInt32 count);
    UInt32 GetNumberOfParameters() const { return parameterCount_; }  // CT RT
    bool HasParameterID(AudioUnitParameterID id) const { return id < parameterCount_; }  // CT RT

    // The value of a parameter; throws AUError(kAudioUnitErr_InvalidParameter) for an
    // identifier the element does not have. // CT RT
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    // False (value untouched) for an identifier the element does not have. // CT RT
    bool TryGetParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    // False for an identifier the element does not have. // CT RT
    bool SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    // The element's name (lent; null when it has none). // CT
    CFStringRef GetName() const { return name_; }
    // Keeps a reference to the name; null clears it. // CT
    void SetName(CFStringRef name);

private:
    AUBase& audioUnit_;
    AudioUnitScope scope_;
    AudioUnitElement index_;
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> parameters_;
    UInt32 parameterCount_ = 0;
    CFStringRef name_ = nullptr;
};

}
