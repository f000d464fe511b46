/*
 * Counts references for every kind of object and offers the C calls that work on any of them.
 * Those calls deal with null themselves, then forward to the Object behind the pointer, whose own
 * class supplies equality and hash.
 */
#include "platform/cf/CFBase.h"

#include "platform/cf/CFObject.h"

namespace quorvel::cf {

void Object::retain() const
{
    if (!immortal_)
        references_.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() const
{
    if (immortal_)
        return;
    // fetch_sub answers the count before the drop, so 1 means the last reference went.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

CFIndex Object::retainCount() const
{
    return immortal_ ? CFIndex(1) << 40 : references_.load(std::memory_order_relaxed);
}

}

using quorvel::cf::toObject;

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object != nullptr)
        toObject(object)->retain();
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (object != nullptr)
        toObject(object)->release();
}

CFIndex CFGetRetainCount(CFTypeRef object)
{
    return object == nullptr ? 0 : toObject(object)->retainCount();
}

CFTypeID CFGetTypeID(CFTypeRef object)
{
    return object == nullptr ? 0 : toObject(object)->typeID();
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    const auto* x = toObject(a);
    const auto* y = toObject(b);
    // Type IDs are compared first because equals casts its argument unchecked.
    return x->typeID() == y->typeID() && x->equals(*y);
}

CFHashCode CFHash(CFTypeRef object)
{
    return object == nullptr ? 0 : toObject(object)->hash();
}
