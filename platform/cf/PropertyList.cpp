/*
 * Converts between XML property lists and trees of value objects, in memory and on disk, with
 * libplist handling the XML itself. Reading goes from file bytes to libplist nodes and then
 * through fromNode to objects; writing goes back through toNode to XML text and then to an
 * AtomicFileWriter. Both conversions are recursive, share one depth limit and give up at the first
 * value they cannot convert. The reason for a failure travels up in a string, and the file
 * functions put the path in front of it. Trees and data handed out belong to the caller, who
 * releases them.
 */
#include "platform/cf/PropertyList.h"

#include "platform/cf/AtomicFileWriter.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFBoolean.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel {

namespace {

// plist_t is an untyped pointer, so the owning pointer is one to void with this deleter. Freeing a
// root frees its whole tree, so a node that already hangs in a tree must not get a PlistPtr of its
// own.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Callers may pass a null error when they only need to know that a call failed.
void setError(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

// Far beyond any real registration or saved state, and far below what the recursive
// conversions below can take on a thread's stack.
constexpr int kMaxDepth = 256;
// Registrations and saved states are a few kilobytes.
constexpr off_t kMaxFileBytes = 64 << 20;
const std::string kTooDeep = "it nests more than " + std::to_string(kMaxDepth) + " levels of arrays and dictionaries";

// Builds the object tree for a node; null with a reason for kinds we have no value for.
CFTypeRef fromNode(plist_t node, std::string& reason, int depth = 0)
{
    // The root has depth 0, so a value inside 256 containers is at depth 256 and still converts,
    // while one inside 257 is refused. Testing before the node is looked at keeps the stack
    // bounded whatever the input.
    if (depth > kMaxDepth) {
        reason = kTooDeep;
        return nullptr;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        // The dictionary is ours until it is returned, so the failure exit must release it, which
        // also drops the entries added so far.
        CFMutableDictionaryRef dict =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // At the end of the dictionary the library leaves value null, which is what stops the
            // loop. The key is a copy made for us and the iterator is allocated too, so both have
            // to be freed on each way out.
            plist_dict_next_item(node, it, &key, &value);
            if (value == nullptr) {
                std::free(key);
                break;
            }
            CFStringRef cfKey = createCFString(key == nullptr ? "" : key);
            std::free(key);
            // The value is converted only after the key has proved usable, so when the key fails
            // there is no value left to release.
            CFTypeRef cfValue = cfKey == nullptr ? nullptr : fromNode(value, reason, depth + 1);
            if (cfKey == nullptr || cfValue == nullptr) {
                if (cfKey == nullptr)
                    reason = "a dictionary key is not UTF-8 text";
                CFRelease(cfKey);
                std::free(it);
                CFRelease(dict);
                return nullptr;
            }
            // The dictionary takes its own references, so ours are dropped right after. A key that
            // occurs twice in the XML keeps its last value.
            CFDictionarySetValue(dict, cfKey, cfValue);
            CFRelease(cfKey);
            CFRelease(cfValue);
        }
        std::free(it);
        return dict;
    }
    case PLIST_ARRAY: {
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            // The item still belongs to the node array and is not freed here; only the object made
            // from it is ours to release.
            CFTypeRef value = fromNode(plist_array_get_item(node, i), reason, depth + 1);
            if (value == nullptr) {
                CFRelease(array);
                return nullptr;
            }
            CFArrayAppendValue(array, value);
            CFRelease(value);
        }
        return array;
    }
    case PLIST_STRING: {
        // Read with its length: a string holding a NUL byte would otherwise be cut
        // short (or, in the library's copying accessor, stop the process).
        uint64_t length = 0;
        // The pointer leads into the node itself, so the text is copied and nothing is freed.
        const char* text = plist_get_string_ptr(node, &length);
        const std::string value = text == nullptr ? std::string() : std::string(text, std::size_t(length));
        if (value.find('\0') != std::string::npos) {
            reason = "a string holds a NUL byte";
            return nullptr;
        }
        CFStringRef s = createCFString(value);
        if (s == nullptr)
            reason = "a string is not UTF-8 text";
        return s;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), CFIndex(length));
        std::free(bytes);
        return d;
    }
    // For example, -5 arrives as 18446744073709551611, and the cast to a signed type turns it back
    // into -5.
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers come back as their two's-complement bit pattern.
        const auto signedValue = SInt64(value);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &signedValue);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value ? kCFBooleanTrue : kCFBooleanFalse;
    }
    case PLIST_DATE:
        reason = "it holds a date, which is not supported";
        return nullptr;
    default:
        reason = "it holds a value of an unsupported kind";
        return nullptr;
    }
}

// Builds a new node that the caller must free or hand to a parent; null with a reason on failure.
// The depth limit also ends the walk through a container that holds itself.
plist_t toNode(CFTypeRef value, std::string& reason, int depth = 0)
{
    if (depth > kMaxDepth) {
        reason = kTooDeep;
        return nullptr;
    }
    switch (CFGetTypeID(value)) {
    case kCFTypeIDDictionary: {
        auto dict = static_cast<CFDictionaryRef>(value);
        const CFIndex n = CFDictionaryGetCount(dict);
        // These are lent pointers in arrays sized by the count just read, so the dictionary must
        // not change during the walk. Entries come in insertion order, and the nodes are added in
        // that order.
        std::vector<const void*> keys(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        plist_t node = plist_new_dict();
        for (CFIndex i = 0; i < n; ++i) {
            if (CFGetTypeID(keys[std::size_t(i)]) != kCFTypeIDString) {
                reason = "a dictionary key is not a string";
                plist_free(node);
                return nullptr;
            }
            plist_t child = toNode(values[std::size_t(i)], reason, depth + 1);
            // The reason was already set by the deeper call. Children added earlier belong to this
            // node, so freeing it frees them as well.
            if (child == nullptr) {
                plist_free(node);
                return nullptr;
            }
            plist_dict_set_item(node, toStdString(static_cast<CFStringRef>(keys[std::size_t(i)])).c_str(), child);
        }
        return node;
    }
    case kCFTypeIDArray: {
        auto array = static_cast<CFArrayRef>(value);
        plist_t node = plist_new_array();
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            plist_t child = toNode(CFArrayGetValueAtIndex(array, i), reason, depth + 1);
            if (child == nullptr) {
                plist_free(node);
                return nullptr;
            }
            plist_array_append_item(node, child);
        }
        return node;
    }
    case kCFTypeIDString:
        return plist_new_string(toStdString(static_cast<CFStringRef>(value)).c_str());
    case kCFTypeIDData: {
        auto data = static_cast<CFDataRef>(value);
        return plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), uint64_t(CFDataGetLength(data)));
    }
    case kCFTypeIDNumber: {
        auto number = static_cast<CFNumberRef>(value);
        // The kind of the number decides, not its value: 2.0 is written as a real and so comes
        // back as a floating-point number.
        if (CFNumberIsFloatType(number)) {
            double real = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &real);
            return plist_new_real(real);
        }
        SInt64 integer = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
        return plist_new_uint(uint64_t(integer));
    }
    case kCFTypeIDBoolean:
        return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0);
    default:
        reason = value == nullptr ? "it holds a null value" : "it holds a value that has no property-list form";
        return nullptr;
    }
}

}

CFPropertyListRef PropertyList::createFromXML(const void* bytes, std::size_t length, std::string* error)
{
    // The parser takes a 32-bit length, so a longer text has to be refused before the cast below
    // could cut it short.
    if (bytes == nullptr || length == 0 || length > std::numeric_limits<uint32_t>::max()) {
        setError(error, "no property-list text");
        return nullptr;
    }
    // XML has no NUL character, not even as a reference; the parser would cut keys
    // and strings at one. A terminator some writers leave at the end is harmless.
    const char* text = static_cast<const char*>(bytes);
    // For example, the 10 bytes of "<plist/>" followed by two NULs shrink to 8. Only NULs before
    // that point are then reported as errors.
    while (length > 0 && text[length - 1] == '\0')
        --length;
    if (const void* nul = std::memchr(text, '\0', length)) {
        setError(error, "not a valid XML property list: a NUL byte at offset " +
                            std::to_string(static_cast<const char*>(nul) - text));
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_xml(text, uint32_t(length), &root);
    // Owns the nodes until return, on success and failure alike. The finished tree does not point
    // into them.
    PlistPtr owner(root);
    if (root == nullptr) {
        setError(error, "not a valid XML property list");
        return nullptr;
    }
    std::string reason;
    CFTypeRef tree = fromNode(root, reason);
    if (tree == nullptr)
        setError(error, "unreadable property list: " + reason);
    return tree;
}

CFDataRef PropertyList::createXML(CFPropertyListRef tree, std::string* error)
{
    std::string reason;
    // On failure toNode has already freed its partial nodes, so root is null and only the reason
    // is left to report.
    PlistPtr root(toNode(tree, reason));
    if (!root) {
        setError(error, "cannot write a property list: " + reason);
        return nullptr;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (xml == nullptr) {
        setError(error, "cannot write a property list");
        return nullptr;
    }
    // The text belongs to the library and must go back through its own free function, so it is
    // copied into the data object first.
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml), CFIndex(length));
    plist_to_xml_free(xml);
    return data;
}

CFPropertyListRef PropertyList::readFile(const std::string& path, std::string* error)
{
    // Non-blocking, so that a named pipe cannot hold the open; only regular files are
    // read (a pipe or a device would block the read or never end).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        setError(error, path + ": cannot open the property-list file; check that it exists and is readable");
        return nullptr;
    }
    struct stat st {};
    // A file of exactly 67108864 bytes still passes. The size is checked before the buffer is
    // allocated, so a huge file costs no memory.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        const bool regular = S_ISREG(st.st_mode);
        ::close(fd);
        setError(error, path + (regular ? ": larger than 64 MiB, which no property list needs"
                                        : ": not a regular file (a pipe or a device cannot be read); name a saved "
                                          "state file"));
        return nullptr;
    }
    std::string text(std::size_t(st.st_size), '\0');
    std::size_t got = 0;
    // A single read may return less than was asked for, so reading goes on until the buffer is
    // full. A call interrupted by a signal is simply repeated.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    // The file may have shrunk since its size was taken; without this the text would end in zero
    // bytes that were never read.
    text.resize(got);
    std::string reason;
    CFPropertyListRef tree = createFromXML(text.data(), text.size(), &reason);
    if (tree == nullptr)
        setError(error, path + ": " + reason + "; fix or replace the file");
    return tree;
}

bool PropertyList::writeFile(const std::string& path, CFPropertyListRef tree, std::string* error)
{
    std::string reason;
    // The XML is complete before the file is opened, so a tree that cannot be written leaves the
    // path untouched.
    CFDataRef data = createXML(tree, &reason);
    if (data == nullptr) {
        setError(error, path + ": " + reason);
        return false;
    }
    AtomicFileWriter file;
    // Commit is reached only when opening and writing both succeeded. The bytes are lent by data,
    // so it is released after this chain, whatever the outcome.
    const bool written = file.open(path) &&
                         file.write(CFDataGetBytePtr(data), std::size_t(CFDataGetLength(data))) && file.commit();
    CFRelease(data);
    if (!written) {
        setError(error, path + ": cannot write the property-list file: " + file.reason());
        return false;
    }
    return true;
}

}
