#pragma once

// Dictionaries from objects to objects, compared by CFEqual. A dictionary holds a
// reference to every key and value. Keys keep the order in which they were added,
// so that files written from a dictionary are reproducible.

#include "platform/cf/CFBase.h"

namespace quorvel::cf {
class Dictionary;
}

using CFDictionaryRef = const quorvel::cf::Dictionary*;
using CFMutableDictionaryRef = quorvel::cf::Dictionary*;

extern "C" {

// Only object keys and values are supported: whatever callbacks are passed, both are
// retained. The records exist so that calls read as usual.
struct CFDictionaryKeyCallBacks {
    CFIndex version;
};
struct CFDictionaryValueCallBacks {
    CFIndex version;
};
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeID CFDictionaryGetTypeID();  // CT RT

// Null keys or values are not allowed; such a request answers null. A key given twice
// keeps its last value. // CT
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator, CFDictionaryRef dictionary);  // CT
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);  // CT
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef dictionary);  // CT

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);  // CT: 0 for null
// The value for a key, lent; null when absent. // CT
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value);  // CT
Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key);  // CT
// Fills keys and values (either may be null) in insertion order; each array must
// hold CFDictionaryGetCount entries. // CT
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);

// Changing an immutable dictionary, or a null key or value, does nothing. // CT
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);      // add or replace
void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);      // only if absent
void CFDictionaryReplaceValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);  // only if present
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key);                      // CT
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dictionary);                                    // CT

} // extern "C"
