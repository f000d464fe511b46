#pragma once

// The elements of one scope. Elements are made through the unit's CreateElement when
// the count is set, which happens only while nothing renders.

#include "platform/au/AUElement.h"

#include <memory>
#include <vector>

namespace quorvel {

class AUScope {
public:
    AUScope(AUBase& audioUnit, AudioUnitScope scope) : audioUnit_(audioUnit), scope_(scope) {}

    AudioUnitScope GetScope() const { return scope_; }                          // CT RT
    UInt32 GetNumberOfElements() const { return UInt32(elements_.size()); }     // CT RT
    // Null outside the scope. // CT RT
    AUElement* GetElement(AudioUnitElement index) const
    {
        return index < elements_.size() ? elements_[index].get() : nullptr;
    }
    // Grows with new elements from CreateElement, or drops elements from the end. // OFF
    void SetNumberOfElements(UInt32 count);

private:
    AUBase& audioUnit_;
    AudioUnitScope scope_;
    std::vector<std::unique_ptr<AUElement>> elements_;
};

}
