/*
 * Stores object pointers in a vector and keeps one rule throughout: every stored value is non-null
 * and carries one reference owned by the array. The C calls first pass their argument through
 * asArray or asMutableArray, which turn a wrong kind of object, or an immutable one where a change
 * is asked, into null. Calls that add a value retain it, calls that drop one release it, and the
 * destructor releases what is left.
 */
#include "platform/cf/CFArray.h"

#include "platform/cf/CFObject.h"

#include <vector>

namespace quorvel::cf {

class Array final : public Object {
public:
    explicit Array(bool isMutable) : Object(kCFTypeIDArray, false), mutable_(isMutable) {}
    ~Array() override
    {
        for (CFTypeRef v : values_)
            CFRelease(v);
    }

    std::vector<CFTypeRef>& values() { return values_; }
    const std::vector<CFTypeRef>& values() const { return values_; }
    bool isMutable() const { return mutable_; }

    bool equals(const Object& other) const override
    {
        // The cast relies on CFEqual having compared the type IDs first. Mutability is not
        // compared, so a mutable and an immutable array with equal values are equal.
        const auto& o = static_cast<const Array&>(other).values_;
        if (o.size() != values_.size())
            return false;
        for (std::size_t i = 0; i < o.size(); ++i)
            if (!CFEqual(values_[i], o[i]))
                return false;
        return true;
    }
    CFHashCode hash() const override
    {
        // Built from the size and the value hashes, the same things equals looks at, so equal
        // arrays get equal hashes.
        CFHashCode h = values_.size();
        for (CFTypeRef v : values_)
            h = combineHash(h, CFHash(v));
        return h;
    }

private:
    std::vector<CFTypeRef> values_;
    bool mutable_;
};

}

using quorvel::cf::Array;

const CFArrayCallBacks kCFTypeArrayCallBacks{0};

namespace {

const Array* asArray(CFArrayRef a) { return quorvel::cf::objectAs<Array>(a, kCFTypeIDArray); }

Array* asMutableArray(CFMutableArrayRef a)
{
    const Array* array = asArray(a);
    // Returns the parameter because array is the same object seen through a const pointer.
    return array != nullptr && array->isMutable() ? a : nullptr;
}

Array* copyOf(CFArrayRef array, bool isMutable)
{
    const auto* a = asArray(array);
    if (a == nullptr)
        return nullptr;
    auto* copy = new Array(isMutable);
    // The copy is shallow: both arrays point at the same values, so each value needs a second
    // reference for the second destructor to release.
    copy->values() = a->values();
    for (CFTypeRef v : copy->values())
        CFRetain(v);
    return copy;
}

}

CFTypeID CFArrayGetTypeID() { return kCFTypeIDArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*)
{
    if (count < 0 || (values == nullptr && count > 0))
        return nullptr;
    // All values are checked before anything is allocated or retained, so a refused call has
    // nothing to undo.
    for (CFIndex i = 0; i < count; ++i)
        if (values[i] == nullptr)
            return nullptr;
    auto* a = new Array(false);
    a->values().assign(values, values + count);
    for (CFTypeRef v : a->values())
        CFRetain(v);
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array) { return copyOf(array, false); }

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*)
{
    auto* a = new Array(true);
    if (capacity > 0)
        a->values().reserve(std::size_t(capacity));
    return a;
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array) { return copyOf(array, true); }

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const auto* a = asArray(array);
    return a == nullptr ? 0 : CFIndex(a->values().size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const auto* a = asArray(array);
    if (a == nullptr || index < 0 || std::size_t(index) >= a->values().size())
        return nullptr;
    return a->values()[std::size_t(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    auto* a = asMutableArray(array);
    if (a == nullptr || value == nullptr)
        return;
    // CFRetain answers its argument, so the value is retained and stored in one step.
    a->values().push_back(CFRetain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    auto* a = asMutableArray(array);
    // An index equal to the size is allowed and appends: with 3 values, index 3 works and index 4
    // is ignored.
    if (a == nullptr || value == nullptr || index < 0 || std::size_t(index) > a->values().size())
        return;
    a->values().insert(a->values().begin() + index, CFRetain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    auto* a = asMutableArray(array);
    if (a == nullptr || value == nullptr || index < 0 || std::size_t(index) > a->values().size())
        return;
    if (std::size_t(index) == a->values().size()) {
        a->values().push_back(CFRetain(value));
        return;
    }
    CFTypeRef old = a->values()[std::size_t(index)];
    // The new value is retained before the old one is released. If both are the same object and
    // the array holds its last reference, the other order would free it.
    a->values()[std::size_t(index)] = CFRetain(value);
    CFRelease(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    auto* a = asMutableArray(array);
    if (a == nullptr || index < 0 || std::size_t(index) >= a->values().size())
        return;
    CFTypeRef old = a->values()[std::size_t(index)];
    a->values().erase(a->values().begin() + index);
    CFRelease(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    auto* a = asMutableArray(array);
    if (a == nullptr)
        return;
    std::vector<CFTypeRef> old;
    // Emptying the array before the releases means that code run by a value's destructor finds it
    // already empty.
    old.swap(a->values());
    for (CFTypeRef v : old)
        CFRelease(v);
}
