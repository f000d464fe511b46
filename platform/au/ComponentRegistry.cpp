/*
 * Finds component bundles on disk, checks their AudioComponents lists and keeps one registration
 * per entry, alongside those added directly by this process. The first lookup triggers a single
 * scan of the default directories; each bundle found goes through open, validation, load and
 * symbol lookup before its registrations are appended. A handle is the address of an element in
 * components_, so the container must never move or erase its elements. Lookups walk it in
 * registration order, which makes scan order visible to callers. The mutex must be recursive,
 * because public methods call each other while holding it.
 */
#include "platform/au/ComponentRegistry.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace quorvel {

namespace {

// Accepts a code as four-byte text or as a number. "aumu" packs to 0x61756D75, the same value as
// the number 1635085685. Text of another length, a negative number or one above 32 bits gives
// nullopt, which makes addBundle reject the bundle.
std::optional<OSType> readCode(CFDictionaryRef entry, const char* key)
{
    const void* value = CFDictionaryGetValue(entry, CFStringMakeConstantString(key));
    if (CFGetTypeID(value) == kCFTypeIDString) {
        const std::string text = toStdString(static_cast<CFStringRef>(value));
        if (text.size() != 4)
            return std::nullopt;
        // The UInt8 casts keep bytes of 0x80 and above from sign-extending into the higher bytes
        // where char is signed.
        return (OSType(UInt8(text[0])) << 24) | (OSType(UInt8(text[1])) << 16) | (OSType(UInt8(text[2])) << 8) |
               OSType(UInt8(text[3]));
    }
    SInt64 number = 0;
    if (CFGetTypeID(value) == kCFTypeIDNumber &&
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number) && number >= 0 &&
        number <= 0xFFFFFFFFLL)
        return OSType(number);
    return std::nullopt;
}

std::string readText(CFDictionaryRef entry, const char* key)
{
    const void* value = CFDictionaryGetValue(entry, CFStringMakeConstantString(key));
    return CFGetTypeID(value) == kCFTypeIDString ? toStdString(static_cast<CFStringRef>(value)) : std::string();
}

bool matches(const AudioComponentDescription& have, const AudioComponentDescription& want)
{
    // XOR marks the flag bits that differ and the mask keeps those the caller cares about. With
    // have 5 and want 1 the difference is 4: mask 3 matches, mask 4 does not.
    return (want.componentType == 0 || want.componentType == have.componentType) &&
           (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
           (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer) &&
           ((have.componentFlags ^ want.componentFlags) & want.componentFlagsMask) == 0;
}

}

ComponentRegistry& ComponentRegistry::shared()
{
    static auto* registry = new ComponentRegistry;  // handles into it stay valid until exit
    return *registry;
}

// Order is precedence: directories from the variable come first, then the home directory, then the
// system ones, and lookups meet their components in that order.
std::vector<std::string> ComponentRegistry::defaultSearchPath()
{
    std::vector<std::string> path;
    if (const char* variable = std::getenv(kSearchPathVariable)) {
        std::string text = variable;
        std::size_t start = 0;
        while (start <= text.size()) {
            // At the last segment find returns npos, which min turns into the text length.
            // "/a::/b" yields "/a", skips the empty piece at 3, yields "/b", then start becomes 7
            // and the loop ends.
            const std::size_t end = std::min(text.find(':', start), text.size());
            if (end > start)
                path.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        path.push_back(std::string(home) + "/.local/lib/audio-components");
    path.push_back("/usr/local/lib/audio-components");
    path.push_back("/usr/lib/audio-components");
    return path;
}

// An empty function restores output to std::cerr.
void ComponentRegistry::setLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    logSink_ = std::move(sink);
}

// addBundle calls this with the mutex held, so a sink must not wait for another thread that needs
// the registry.
void ComponentRegistry::log(const std::string& line)
{
    if (logSink_)
        logSink_(line);
    else
        std::cerr << line << '\n';
}

void ComponentRegistry::scanDefaultPath()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (defaultScanned_)
        return;
    // Set before scanning, so a nested call on this thread returns instead of starting the scan
    // again.
    defaultScanned_ = true;
    for (const auto& directory : defaultSearchPath())
        scanDirectory(directory);
}

void ComponentRegistry::addSearchPath(const std::string& directory)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Default directories register first, so components from the added directory come after them
    // in lookups.
    scanDefaultPath();
    scanDirectory(directory);
}

void ComponentRegistry::scanDirectory(const std::string& directory)
{
    std::error_code ec;
    // The canonical form makes different spellings of one directory, such as through a symlink or
    // "..", share a key and be scanned once.
    const std::string key = fs::weakly_canonical(fs::absolute(directory, ec), ec).string();
    if (std::find(scannedDirectories_.begin(), scannedDirectories_.end(), key) != scannedDirectories_.end())
        return;
    // Recorded before the existence check, so a directory that is missing now is not looked at
    // again if it appears later.
    scannedDirectories_.push_back(key);
    if (!fs::is_directory(key, ec))
        return;
    std::vector<fs::path> bundles;
    for (const auto& entry : fs::directory_iterator(key, ec))
        if (entry.path().extension() == ".component" && entry.is_directory(ec))
            bundles.push_back(entry.path());
    // Directory iteration order is unspecified; sorting makes registration order repeatable.
    std::sort(bundles.begin(), bundles.end());
    for (const auto& bundle : bundles)
        addBundle(bundle.string());
}

// All or nothing: entries collect in pending and reach components_ only after every one has been
// validated and its functions resolved. Failures are logged and copied to reason, which stays
// untouched on success.
bool ComponentRegistry::addBundle(const std::string& bundlePath, std::string* reason)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto skip = [&](const std::string& why) {
        log("quorvel: skipped component bundle " + bundlePath + ": " + why);
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    std::string error;
    CFBundleRef bundle = BundleLoader::open(bundlePath, &error);
    if (bundle == nullptr)
        return skip(error);
    // A bundle that already has registrations counts as success and adds no duplicates.
    for (const auto& c : components_)
        if (c.bundle == bundle)
            return true;

    auto list = static_cast<CFArrayRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("AudioComponents")));
    if (CFGetTypeID(list) != kCFTypeIDArray || CFArrayGetCount(list) == 0)
        return skip("Info.plist has no AudioComponents array");

    struct Pending {
        OpaqueAudioComponent registration;
        std::string factoryName, entryName;
    };
    std::vector<Pending> pending;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
        const std::string where = "AudioComponents entry " + std::to_string(i);
        if (CFGetTypeID(entry) != kCFTypeIDDictionary)
            return skip(where + " is not a dictionary");
        const auto type = readCode(entry, "type");
        const auto subtype = readCode(entry, "subtype");
        const auto manufacturer = readCode(entry, "manufacturer");
        if (!type || !subtype || !manufacturer)
            return skip(where + " needs type, subtype and manufacturer as four-character codes");
        Pending p;
        p.registration.description = AudioComponentDescription{*type, *subtype, *manufacturer, 0, 0};
        p.registration.name = readText(entry, "name");
        auto version = static_cast<CFNumberRef>(CFDictionaryGetValue(entry, CFSTR("version")));
        // Stays 0 when the entry has no version, so such a component registers as version 0. A
        // version of -1 or 4294967296 rejects the whole bundle.
        SInt64 v = 0;
        if (version != nullptr &&
            (CFGetTypeID(version) != kCFTypeIDNumber || !CFNumberGetValue(version, kCFNumberSInt64Type, &v) || v < 0 ||
             v > 0xFFFFFFFFLL))
            return skip(where + " has a version that is not a 32-bit unsigned integer");
        p.registration.version = UInt32(v);
        p.factoryName = readText(entry, "factoryFunction");
        p.entryName = readText(entry, "entryFunction");
        if (p.factoryName.empty() && p.entryName.empty())
            return skip(where + " names neither a factoryFunction nor an entryFunction");
        p.registration.bundle = bundle;
        pending.push_back(std::move(p));
    }

    // Loading waits until the whole list has passed, so a malformed list is refused without
    // loading the shared object.
    if (!BundleLoader::load(bundle, &error))
        return skip(error);
    auto symbol = [&](const std::string& name) {
        CFStringRef text = createCFString(name);
        void* function = CFBundleGetFunctionPointerForName(bundle, text);
        CFRelease(text);
        return function;
    };
    // An entry may name both functions; each one named must resolve, or the bundle is skipped.
    for (auto& p : pending) {
        if (!p.factoryName.empty()) {
            p.registration.factory = reinterpret_cast<AudioComponentFactoryFunction>(symbol(p.factoryName));
            if (p.registration.factory == nullptr)
                return skip("its shared object does not export the factoryFunction " + p.factoryName);
        }
        if (!p.entryName.empty()) {
            p.registration.entry = reinterpret_cast<AudioComponentEntryFunction>(symbol(p.entryName));
            if (p.registration.entry == nullptr)
                return skip("its shared object does not export the entryFunction " + p.entryName);
        }
    }
    for (const auto& p : pending)
        components_.push_back(p.registration);
    return true;
}

// Neither scans nor checks for duplicates. A component added before the default scan therefore
// precedes the scanned ones in lookups.
AudioComponent ComponentRegistry::add(const OpaqueAudioComponent& registration)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    components_.push_back(registration);
    return &components_.back();
}

AudioComponent ComponentRegistry::findNext(AudioComponent after, const AudioComponentDescription& description)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Must run before begin() is read, so that a first lookup sees the scanned components.
    scanDefaultPath();
    auto it = components_.begin();
    if (after != nullptr) {
        // The handle is compared by address and never dereferenced, so an unknown one ends the
        // enumeration with null.
        it = std::find_if(components_.begin(), components_.end(),
                          [after](const OpaqueAudioComponent& c) { return &c == after; });
        if (it == components_.end())
            return nullptr;
        ++it;
    }
    for (; it != components_.end(); ++it)
        if (matches(it->description, description))
            return &*it;
    return nullptr;
}

// Compares addresses only and does not trigger the default scan.
bool ComponentRegistry::contains(AudioComponent component) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::any_of(components_.begin(), components_.end(),
                       [component](const OpaqueAudioComponent& c) { return &c == component; });
}

}
