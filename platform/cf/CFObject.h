#pragma once

// The common base of every value object (internal to the value layer): the atomic
// reference count, the kind, and the equality and hash that containers use.

#include "platform/cf/CFBase.h"

#include <atomic>

namespace quorvel::cf {

class Object {
public:
    Object(CFTypeID type, bool immortal) : type_(type), immortal_(immortal) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    CFTypeID typeID() const { return type_; }
    bool immortal() const { return immortal_; }
    void retain() const;
    void release() const;
    CFIndex retainCount() const;

    // Called only with an object of the same kind.
    virtual bool equals(const Object& other) const = 0;
    virtual CFHashCode hash() const = 0;

private:
    mutable std::atomic<CFIndex> references_{1};
    CFTypeID type_;
    bool immortal_;
};

inline const Object* toObject(CFTypeRef ref) { return static_cast<const Object*>(ref); }

// The object behind a reference when it is of the given kind, else null.
template <class T>
const T* objectAs(CFTypeRef ref, CFTypeID type)
{
    if (ref == nullptr || toObject(ref)->typeID() != type)
        return nullptr;
    return static_cast<const T*>(toObject(ref));
}

inline CFHashCode combineHash(CFHashCode seed, CFHashCode value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}
