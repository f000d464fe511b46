#pragma once

// File URLs. A URL holds an absolute file-system path (a relative path is resolved
// against the working directory when the URL is made) and whether it names a directory.

#include "platform/cf/CFString.h"

namespace quorvel::cf {
class URL;
}

using CFURLRef = const quorvel::cf::URL*;
using CFURLPathStyle = CFIndex;
enum : CFURLPathStyle {
    kCFURLPOSIXPathStyle = 0,
};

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

namespace quorvel {
// The path of a URL as UTF-8 (empty for null). // CT
std::string pathOf(CFURLRef url);
// A new file URL for a UTF-8 path; caller releases. // CT
CFURLRef createFileURL(std::string_view path, bool isDirectory = false);
}
