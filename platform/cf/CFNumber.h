#pragma once

// Numbers: an integer (kept as 64-bit) or a floating-point value (kept as double).

#include "platform/cf/CFBase.h"

namespace quorvel::cf {
class Number;
}

using CFNumberRef = const quorvel::cf::Number*;
using CFNumberType = CFIndex;

enum : CFNumberType {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
};

extern "C" {

CFTypeID CFNumberGetTypeID();  // CT RT

// Reads a value of the given type from valuePtr. Null for an unknown type. // CT
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
// Writes the value converted to the given type. False when the conversion loses
// information (a fraction, or a value outside the type's range); the converted value
// (truncated toward zero, saturated) is written all the same. // CT RT
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
// True for numbers created from a floating-point type. // CT RT
Boolean CFNumberIsFloatType(CFNumberRef number);

} // extern "C"
