#pragma once

// XML property lists: the format of bundle registrations and of users' preset files.
// A property list is a tree of dictionaries (string keys), arrays, strings, data,
// numbers and booleans. Integers read from a file become 64-bit integer numbers,
// reals become double numbers.

#include "platform/cf/CFBase.h"
#include "platform/cf/CFData.h"

#include <string>

using CFPropertyListRef = CFTypeRef;

namespace quorvel {

class PropertyList {
public:
    // Parses XML text. Null, with a reason in *error when error is given, if the text
    // is not a property list or holds a kind of value that has no object here. // CT
    static CFPropertyListRef createFromXML(const void* bytes, std::size_t length, std::string* error);
    // The XML text of a tree; null, with a reason, if the tree holds something that
    // cannot be written (a dictionary key that is not a string, a URL, a bundle). // CT
    static CFDataRef createXML(CFPropertyListRef tree, std::string* error);

    // Reads a file. On failure answers null and an error that names the file. // CT
    static CFPropertyListRef readFile(const std::string& path, std::string* error);
    // Writes a file through AtomicFileWriter: a failed write leaves an existing file as
    // it was; a character device or a named pipe is written straight into. The error
    // names the file and the system's reason. // CT
    static bool writeFile(const std::string& path, CFPropertyListRef tree, std::string* error);
};

}
