/*
 * Resizes a scope's element list, building each missing element through the owning unit with its
 * scope and index.
 */
#include "platform/au/AUScope.h"

#include "platform/au/AUBase.h"

namespace quorvel {

void AUScope::SetNumberOfElements(UInt32 count)
{
    if (count < elements_.size()) {
        elements_.resize(count);
        return;
    }
    elements_.reserve(count);
    for (UInt32 i = UInt32(elements_.size()); i < count; ++i)
        elements_.push_back(audioUnit_.CreateElement(scope_, i));
}

}
