#pragma once

// Immutable text. A string knows its characters as UTF-16 code units (its length is
// the number of code units, as path lengths are counted across the API) and keeps
// the same text as UTF-8 bytes for the C and file-system side.

#include "platform/cf/CFBase.h"

#include <string>
#include <string_view>

namespace quorvel::cf {
class String;
}

using CFStringRef = const quorvel::cf::String*;
using CFStringEncoding = UInt32;

enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

extern "C" {

CFTypeID CFStringGetTypeID();  // CT RT

// From a zero-terminated C string in the given encoding (MacRoman is read as Latin-1).
// Null when the bytes are not valid in that encoding. // CT
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cString, CFStringEncoding encoding);
// From a byte range; the external-representation flag is accepted and ignored. // CT
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
// From UTF-16 code units. Null when a surrogate is unpaired. // CT
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar* characters, CFIndex length);
// A copy (strings are immutable, so this is the same object with one more reference). // CT
CFStringRef CFStringCreateCopy(CFAllocatorRef allocator, CFStringRef string);

// Number of UTF-16 code units; 0 for null. // CT RT
CFIndex CFStringGetLength(CFStringRef string);
// Code unit at an index; 0 outside the string. // CT RT
UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index);
// Copies the code units of a range; a range reaching outside the string copies only
// the part inside it. // CT RT
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
// Writes the text and a terminator into a buffer of bufferSize bytes. False, with an
// empty string written when bufferSize > 0, if it does not fit or cannot be encoded. // CT
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The text as a zero-terminated string owned by the object, for UTF-8 always and for
// ASCII when every character is ASCII; null otherwise. // CT RT
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
// Converts the characters of a range into an encoding, as many as fit in maxBufLen
// bytes (all of them when buffer is null, which only measures). A surrogate pair is one
// character. A character the encoding cannot hold (or half a pair cut by the range) is
// written as lossByte when that is not 0 and ends the conversion otherwise. A range
// reaching outside the string converts only the part inside it. Answers the number of
// code units converted and, in *usedBufLen when given, the bytes they took; the
// external-representation flag is accepted and ignored. // CT RT
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);
// Bytes (without terminator) that length code units can need in an encoding. // CT RT
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// A constant string for a literal: made once per text, never freed. // CT
CFStringRef CFStringMakeConstantString(const char* utf8);

} // extern "C"

#define CFSTR(literal) CFStringMakeConstantString("" literal "")

// Conveniences for C++ callers, compiled into each caller on top of the C calls, so
// that no standard-library type crosses into the shared library.
namespace quorvel {

// The text of a string as UTF-8 (empty for null). // CT
inline std::string toStdString(CFStringRef string)
{
    const CFRange all = CFRangeMake(0, CFStringGetLength(string));
    CFIndex size = 0;
    CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0)
        CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8*>(text.data()), size,
                         nullptr);
    return text;
}

// A new string from UTF-8 text (null when the bytes are not UTF-8); caller releases. // CT
inline CFStringRef createCFString(std::string_view utf8)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(utf8.data()),
                                   static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

}
