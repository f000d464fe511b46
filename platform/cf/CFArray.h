#pragma once

// Ordered arrays of objects. An array holds a reference to each value.

#include "platform/cf/CFBase.h"

namespace quorvel::cf {
class Array;
}

using CFArrayRef = const quorvel::cf::Array*;
using CFMutableArrayRef = quorvel::cf::Array*;

extern "C" {

// Only object values are supported: whatever callbacks are passed, values are retained
// on insertion and released on removal. The record exists so that calls read as usual.
struct CFArrayCallBacks {
    CFIndex version;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();  // CT RT

// Null values are not allowed; an array with a null value answers null. // CT
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks);
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef array);  // CT
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks);  // CT
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef array);  // CT

CFIndex CFArrayGetCount(CFArrayRef array);  // CT RT: 0 for null
// Null outside the array. // CT RT
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Changing an immutable array, a null value or an index outside the array does nothing. // CT
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);  // CT
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);     // CT
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);                    // CT
void CFArrayRemoveAllValues(CFMutableArrayRef array);                                       // CT

} // extern "C"
