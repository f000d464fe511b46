/*
 * Turns presets into parameter changes on a running instrument and turns its state back into
 * preset files. Both apply paths end in setValue: a factory preset brings its values as an array,
 * while a file is read as a property list, checked for its owner and decoded from big-endian
 * blocks first. Saving takes the instrument's full state, strips what is not a parameter and
 * writes the rest under the path that folder() and the name give. Nothing is kept between calls,
 * so the folder is looked up afresh, and failures come back as false with an optional error text.
 */
#include "host/quorvel/PresetLibrary.h"

#include "host/common/QuorvelInstance.h"
#include "platform/au/AUEventListener.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace quorvel {

namespace {

bool setValue(QuorvelInstance& instrument, AudioUnitParameterID id, AudioUnitParameterValue value)
{
    // Only the global scope's element 0 is addressed, the same pair that globalValuesIn picks out
    // of a file.
    const AudioUnitParameter parameter{instrument.unit(), id, kAudioUnitScope_Global, 0};
    return AUParameterSet(nullptr, nullptr, &parameter, value, 0) == noErr;
}

std::uint32_t bigEndianWord(const UInt8* bytes)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more moved 24 places would
    // overflow an int. Bytes 00 00 01 02 give 258.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           std::uint32_t(bytes[3]);
}

// The global element's values in a state's "data": blocks of scope, element, count and
// (id, value bits) pairs, all 32-bit big-endian. Nothing when the entry is malformed.
std::optional<std::vector<std::pair<AudioUnitParameterID, AudioUnitParameterValue>>> globalValuesIn(CFDataRef data)
{
    const UInt8* bytes = CFDataGetBytePtr(data);
    const std::size_t length = std::size_t(CFDataGetLength(data));
    std::vector<std::pair<AudioUnitParameterID, AudioUnitParameterValue>> values;
    bool global = false;
    // `at` never passes `length`, so the unsigned `length - at` below cannot wrap.
    for (std::size_t at = 0; at < length;) {
        if (length - at < 12)
            return std::nullopt;
        const std::uint32_t scope = bigEndianWord(bytes + at);
        const std::uint32_t element = bigEndianWord(bytes + at + 4);
        const std::uint32_t count = bigEndianWord(bytes + at + 8);
        at += 12;
        // Dividing what is left avoids the overflow that count * 8 could have. With 28 bytes in
        // all, the header leaves 16, so a count of 2 passes and 3 is refused.
        if (count > (length - at) / 8)
            return std::nullopt;
        const bool ours = scope == kAudioUnitScope_Global && element == 0;
        global = global || ours;
        // Pairs of other scopes are stepped over too, because the next block's header starts right
        // after them.
        for (std::uint32_t i = 0; i < count; ++i, at += 8) {
            const std::uint32_t bits = bigEndianWord(bytes + at + 4);
            float value;
            // The word is the float's bit pattern, not a number to convert: 0x3F800000 becomes
            // 1.0.
            std::memcpy(&value, &bits, sizeof value);
            if (ours)
                values.emplace_back(bigEndianWord(bytes + at), value);
        }
    }
    // A global block with a count of 0 is well formed and gives an empty list; data without such a
    // block, empty data included, gives nothing.
    if (!global)
        return std::nullopt;
    return values;
}

std::optional<SInt64> numberIn(CFDictionaryRef state, const char* key)
{
    const void* value = CFDictionaryGetValue(state, CFStringMakeConstantString(key));
    SInt64 number = 0;
    // An entry that is absent, not a number, or not exactly representable as a 64-bit integer
    // counts as missing.
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number))
        return std::nullopt;
    return number;
}

} // namespace

std::string PresetLibrary::folder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/quorvel/presets";
    const char* home = std::getenv("HOME");
    // Without a usable HOME the path starts at the current directory.
    return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.local/share/quorvel/presets";
}

std::vector<PresetLibrary::UserPreset> PresetLibrary::userPresets()
{
    std::vector<UserPreset> presets;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened gives an empty range instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
        const auto& path = entry.path();
        // Dot files are left out, in step with validName, which refuses such names.
        if (path.extension() == ".plist" && entry.is_regular_file(ec) && path.stem().string()[0] != '.')
            presets.push_back({path.stem().string(), path.string()});
    }
    // The order is by byte value, so "Zed" comes before "alpha".
    std::sort(presets.begin(), presets.end(), [](const UserPreset& a, const UserPreset& b) { return a.name < b.name; });
    return presets;
}

bool PresetLibrary::applyFactory(QuorvelInstance& instrument, const FactoryPreset& preset, std::string* error)
{
    const auto values = presetValues(preset);
    // The position in the array is the parameter's id. The first refusal ends the loop, and the
    // values set before it stay set.
    for (std::size_t id = 0; id < values.size(); ++id)
        if (!setValue(instrument, AudioUnitParameterID(id), values[id])) {
            if (error != nullptr)
                *error = std::string("the instrument refused the preset '") + preset.label + "'";
            return false;
        }
    return true;
}

bool PresetLibrary::applyFile(QuorvelInstance& instrument, const std::string& path, std::string* error)
{
    auto refuse = [&](const std::string& why) {
        if (error != nullptr)
            *error = "the preset '" + path + "' " + why;
        return false;
    };
    std::string reason;
    CFPropertyListRef state = PropertyList::readFile(path, &reason);
    if (state == nullptr) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    // Frees the property list on each return below. It is declared after the null check because
    // CFRelease must not get null; `dictionary` and `data` are borrowed from the list and valid
    // only while it lives.
    struct Release {
        CFPropertyListRef object;
        ~Release() { CFRelease(object); }
    } release{state};
    if (CFGetTypeID(state) != CFDictionaryGetTypeID())
        return refuse("is not a saved Quorvel state (it holds no dictionary)");
    const auto dictionary = static_cast<CFDictionaryRef>(state);
    const auto type = numberIn(dictionary, "type");
    const auto subtype = numberIn(dictionary, "subtype");
    const auto manufacturer = numberIn(dictionary, "manufacturer");
    // A state is turned away only when all three codes are present and one differs; one that lacks
    // a code is still accepted.
    if (type && subtype && manufacturer &&
        (*type != SInt64(kQuorvelType) || *subtype != SInt64(kQuorvelSubType) ||
         *manufacturer != SInt64(kQuorvelManufacturer)))
        return refuse("was saved by another instrument");
    const void* data = CFDictionaryGetValue(dictionary, CFSTR("data"));
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID())
        return refuse("holds no parameters");
    // The whole block is decoded before the first value is set, so malformed data changes nothing.
    const auto values = globalValuesIn(static_cast<CFDataRef>(data));
    if (!values)
        return refuse("holds malformed parameter data");
    // Ids the instrument does not have are skipped rather than refused; if an id occurs twice, the
    // later value wins.
    for (const auto& [id, value] : *values)
        if (id < kNumberOfParameters && !setValue(instrument, id, value))
            return refuse("holds a value the instrument refused");
    return true;
}

bool PresetLibrary::validName(const std::string& name, std::string* error)
{
    auto refuse = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (name.empty())
        return refuse("a preset needs a name");
    if (name.size() > 100)
        return refuse("a preset's name has at most 100 characters");
    // A slash would lead pathOf into another folder, and a zero byte would cut the path short
    // where it is used as a C string.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return refuse("a preset's name cannot hold '/'");
    if (name.front() == '.')
        return refuse("a preset's name cannot start with '.'");
    return true;
}

bool PresetLibrary::save(QuorvelInstance& instrument, const std::string& name, std::string* savedPath,
                         std::string* error)
{
    if (!validName(name, error))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder(), ec);
    if (ec) {
        if (error != nullptr)
            *error = "could not create the preset folder '" + folder() + "' (" + ec.message() + ")";
        return false;
    }
    CFPropertyListRef state = instrument.copyState();
    if (state == nullptr) {
        if (error != nullptr)
            *error = instrument.error();
        return false;
    }
    // The parameters alone: no sample, no loop, and the preset's name as the state's.
    CFMutableDictionaryRef preset =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state));
    // The copy retains its own entries, so the original can go now.
    CFRelease(state);
    for (const char* key : {"Path", "LoopIndexes", "LoopIndexesRate"})
        CFDictionaryRemoveValue(preset, CFStringMakeConstantString(key));
    CFStringRef label = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    // The label is null when the name is not valid UTF-8; the preset then keeps whatever name the
    // state had. The dictionary retains the label, hence the release here.
    if (label != nullptr) {
        CFDictionarySetValue(preset, CFSTR("name"), label);
        CFRelease(label);
    }
    const std::string path = pathOf(name);
    std::string reason;
    const bool written = PropertyList::writeFile(path, preset, &reason);
    CFRelease(preset);
    if (!written) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    if (savedPath != nullptr)
        *savedPath = path;
    return true;
}

} // namespace quorvel
