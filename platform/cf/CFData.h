#pragma once

// Byte strings. Mutable data can grow and be appended to; immutable data is fixed.

#include "platform/cf/CFBase.h"

namespace quorvel::cf {
class Data;
}

using CFDataRef = const quorvel::cf::Data*;
using CFMutableDataRef = quorvel::cf::Data*;

extern "C" {

CFTypeID CFDataGetTypeID();  // CT RT

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);  // CT
CFDataRef CFDataCreateCopy(CFAllocatorRef allocator, CFDataRef data);  // CT
// The capacity is a hint; mutable data always grows as needed. // CT
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef data);  // CT

CFIndex CFDataGetLength(CFDataRef data);            // CT RT: 0 for null
const UInt8* CFDataGetBytePtr(CFDataRef data);      // CT RT: null when empty or null
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);  // CT
// Copies a range; a range reaching outside the data copies only the part inside it. // CT RT
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);

// Changing immutable data does nothing. // CT
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
// New bytes are zero. // CT
void CFDataSetLength(CFMutableDataRef data, CFIndex length);

} // extern "C"
