#pragma once

// File URLs. A URL holds an absolute file-system path (a relative path is resolved
// against the working directory when the URL is made) and whether it names a directory.

#include "platform/cf/CFString.h"

#include <string>
#include <string_view>

namespace quorvel::cf {
class URL;
}

using CFURLRef = const quorvel::cf::URL*;
using CFURLPathStyle = CFIndex;
enum : CFURLPathStyle {
    kCFURLPOSIXPathStyle = 0,
};

extern "C" {

CFTypeID CFURLGetTypeID();  // CT RT

// Null for a null or empty path. // CT
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path, CFURLPathStyle style,
                                       Boolean isDirectory);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                                 Boolean isDirectory);  // CT
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory);  // CT

// The path without a trailing slash (except for "/"); caller releases. // CT
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
// The path as zero-terminated bytes; false when it does not fit in maxLength bytes. // CT
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxLength);
// The text after the last slash; caller releases. // CT
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
// The "file://" form, with the path percent-encoded where it must be; lent. // CT
CFStringRef CFURLGetString(CFURLRef url);
Boolean CFURLHasDirectoryPath(CFURLRef url);  // CT

} // extern "C"

// Conveniences for C++ callers, compiled into each caller on top of the C calls.
namespace quorvel {

// The path of a URL as UTF-8 (empty for null). // CT
inline std::string pathOf(CFURLRef url)
{
    if (CFGetTypeID(url) != CFURLGetTypeID())
        return std::string();
    std::string buffer(256, '\0');
    while (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer.data()),
                                             static_cast<CFIndex>(buffer.size())))
        buffer.resize(buffer.size() * 2);
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// A new file URL for a path (up to its first zero byte; null when empty); caller
// releases. // CT
inline CFURLRef createFileURL(std::string_view path, bool isDirectory = false)
{
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), isDirectory);
}

}
