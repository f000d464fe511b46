#pragma once

// Reference-counted values as hosts, plug-ins and editors pass them to each other.
//
// Every value is an immutable or mutable object with an atomic reference count. The
// ownership rule is the familiar one: a function whose name holds "Create" or "Copy"
// hands over a reference the caller must release; a "Get" function lends one that
// stays valid as long as its owner holds it. Constant strings (CFSTR) and the two
// booleans are never freed; retaining or releasing them does nothing.
//
// Values are safe to retain, release and read from any thread; a mutable object must
// not be changed while another thread reads it. Releasing the last reference frees
// memory, so the render thread releases nothing.

#include "platform/cf/PlainTypes.h"

#include <cstddef>

namespace quorvel::cf {
class Object;
}

using CFIndex = long;
using CFTypeID = unsigned long;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;
using CFTypeRef = const void*;

// Allocators are accepted for familiarity and ignored: every value uses the heap.
using CFAllocatorRef = const void*;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

struct CFRange {
    CFIndex location;
    CFIndex length;
};
inline constexpr CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

inline constexpr CFIndex kCFNotFound = -1;

enum : CFTypeID {
    kCFTypeIDString = 1,
    kCFTypeIDData = 2,
    kCFTypeIDNumber = 3,
    kCFTypeIDBoolean = 4,
    kCFTypeIDArray = 5,
    kCFTypeIDDictionary = 6,
    kCFTypeIDURL = 7,
    kCFTypeIDBundle = 8,
};

// C linkage for every call of the value layer: a plug-in bundle built on its own meets
// the shared library only through these plain names (opaque pointers and plain
// records), never through C++ types or mangled names.
extern "C" {

// Adds a reference and answers the object (null stays null). // CT RT
CFTypeRef CFRetain(CFTypeRef object);
// Drops a reference; the last one frees the object. Null is ignored. // CT
void CFRelease(CFTypeRef object);
// The current number of references (constants answer a large fixed count). // CT
CFIndex CFGetRetainCount(CFTypeRef object);
// The kind of object, one of the kCFTypeID values; 0 for null. // CT RT
CFTypeID CFGetTypeID(CFTypeRef object);
// Deep value equality (strings by characters, numbers by value, containers by
// contents); two nulls are equal, a null and an object are not. // CT
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
// A hash consistent with CFEqual. // CT
CFHashCode CFHash(CFTypeRef object);

} // extern "C"
