// The class-info state dictionary of AUBase.
//
// "data" holds, for each scope in the order global, input, output and for each element
// of that scope that has parameters, in element order: the scope, the element index,
// the parameter count, then per parameter its identifier and the bits of its value,
// every field a 32-bit big-endian word.

#include "platform/au/AUBase.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFNumber.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

namespace {

// Shifting fixes the byte order regardless of the machine: 0x3F800000, the bits of 1.0f, becomes
// 3F 80 00 00.
void appendWord(std::vector<UInt8>& out, UInt32 word)
{
    out.push_back(UInt8(word >> 24));
    out.push_back(UInt8(word >> 16));
    out.push_back(UInt8(word >> 8));
    out.push_back(UInt8(word));
}

// Inverse of appendWord. Four bytes must be readable at p; parseParameterData checks lengths
// beforehand. Each byte is widened before the shift so that the top one cannot run into a sign
// bit.
UInt32 readWord(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// The dictionary retains the number through its value callbacks, so the local reference is
// released right away. SInt64 holds every UInt32 code without turning it negative.
void setNumber(CFMutableDictionaryRef dict, const char* key, SInt64 value)
{
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    CFDictionarySetValue(dict, CFStringMakeConstantString(key), n);
    CFRelease(n);
}

// A four-character code saved as a number: written unsigned; a negative 32-bit form
// is read back too.
std::optional<UInt32> readCode(CFDictionaryRef dict, const char* key)
{
    auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFStringMakeConstantString(key)));
    SInt64 value = 0;
    if (CFGetTypeID(n) != kCFTypeIDNumber || !CFNumberGetValue(n, kCFNumberSInt64Type, &value))
        return std::nullopt;
    // Admits the signed and the unsigned 32-bit range together. The cast wraps modulo 2^32, so
    // -2147483647 and 2147483649 both yield 0x80000001.
    if (value < -0x80000000LL || value > 0xFFFFFFFFLL)
        return std::nullopt;
    return UInt32(value);
}

// One parameter value with its full address, flattened from the blocks of "data" so that
// RestoreState can apply it without knowing the layout.
struct SavedParameter {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
};

// Returns nothing if the data ends in the middle of a block, and an empty list for empty data.
// Only the structure is checked; whether scope, element and parameter exist is left to
// RestoreState.
std::optional<std::vector<SavedParameter>> parseParameterData(CFDataRef data)
{
    std::vector<SavedParameter> out;
    const UInt8* bytes = CFDataGetBytePtr(data);
    const auto length = std::size_t(CFDataGetLength(data));
    std::size_t at = 0;
    while (at < length) {
        // A block header is three words, 12 bytes. As at never exceeds length, the subtraction
        // cannot wrap around.
        if (length - at < 12)
            return std::nullopt;
        const UInt32 scope = readWord(bytes + at);
        const UInt32 element = readWord(bytes + at + 4);
        const UInt32 count = readWord(bytes + at + 8);
        at += 12;
        // Dividing the rest avoids the overflow that multiplying a huge count by 8 could cause.
        // With 20 bytes left, 20 / 8 = 2 pairs fit, so a count of 3 is refused before anything is
        // read.
        if ((length - at) / 8 < count)
            return std::nullopt;
        for (UInt32 i = 0; i < count; ++i, at += 8)
            out.push_back({scope, element, readWord(bytes + at), std::bit_cast<Float32>(readWord(bytes + at + 4))});
    }
    return out;
}

}

// Builds a new dictionary that the caller owns and must release. Its keys and the layout of "data"
// must stay in step with what RestoreState reads.
OSStatus AUBase::SaveState(CFPropertyListRef* outData)
{
    if (outData == nullptr)
        return kAudio_ParamError;
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);

    // RestoreState accepts version 0 only, and it compares the three component codes with those of
    // the unit.
    setNumber(dict, "version", 0);
    setNumber(dict, "type", description_.componentType);
    setNumber(dict, "subtype", description_.componentSubType);
    setNumber(dict, "manufacturer", description_.componentManufacturer);

    std::vector<UInt8> bytes;
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        AUScope& s = GetScope(scope);
        for (UInt32 e = 0; e < s.GetNumberOfElements(); ++e) {
            AUElement* element = s.GetElement(e);
            const UInt32 count = element->GetNumberOfParameters();
            // Elements without parameters get no block at all, so the index is written out instead
            // of being implied by position.
            if (count == 0)
                continue;
            appendWord(bytes, scope);
            appendWord(bytes, e);
            appendWord(bytes, count);
            // Identifiers are taken to run from 0 to count - 1. One global parameter with value
            // 1.0 makes 20 bytes: the words 0, 0, 1, then 0 and 0x3F800000.
            for (UInt32 id = 0; id < count; ++id) {
                appendWord(bytes, id);
                appendWord(bytes, std::bit_cast<UInt32>(element->GetParameter(id)));
            }
        }
    }
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(dict, CFSTR("data"), data);
    CFRelease(data);

    CFDictionarySetValue(dict, CFSTR("name"), presetName_ != nullptr ? presetName_ : CFSTR("Untitled"));

    UInt32 quality = 0;
    UInt32 size = sizeof quality;
    // Goes through the property dispatch instead of reading the member, so the state holds what a
    // caller would be told. A smaller value would lower size below 4, and the entry is then left
    // out.
    if (DispatchGetProperty(kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &quality, &size) == noErr &&
        size == sizeof quality)
        setNumber(dict, "render-quality", quality);

    Float32 load = 0;
    size = sizeof load;
    if (DispatchGetProperty(kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0, &load, &size) == noErr &&
        size == sizeof load) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat32Type, &load);
        CFDictionarySetValue(dict, CFSTR("cpu-load"), n);
        CFRelease(n);
    }

    // Created on the first name found, as are the inner dictionaries, so a unit without element
    // names saves no "element-name" entry. Group and part scopes are included here, though "data"
    // leaves them out.
    CFMutableDictionaryRef names = nullptr;
    for (AudioUnitScope scope : {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output,
                                 kAudioUnitScope_Group, kAudioUnitScope_Part}) {
        AUScope& s = GetScope(scope);
        CFMutableDictionaryRef scopeNames = nullptr;
        for (UInt32 e = 0; e < s.GetNumberOfElements(); ++e) {
            CFStringRef name = s.GetElement(e)->GetName();
            if (name == nullptr)
                continue;
            if (scopeNames == nullptr)
                scopeNames = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
            // Keys are decimal strings at both levels: a name on input element 0 is stored under
            // "1", then "0". RestoreState parses them back in base 10.
            CFStringRef key = createCFString(std::to_string(e));
            CFDictionarySetValue(scopeNames, key, name);
            CFRelease(key);
        }
        if (scopeNames == nullptr)
            continue;
        if (names == nullptr)
            names = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
        CFStringRef key = createCFString(std::to_string(scope));
        CFDictionarySetValue(names, key, scopeNames);
        CFRelease(key);
        CFRelease(scopeNames);
    }
    if (names != nullptr) {
        CFDictionarySetValue(dict, CFSTR("element-name"), names);
        CFRelease(names);
    }

    *outData = dict;
    return noErr;
}

// Works in two phases. Everything is read and checked into locals first, and each error return
// lies in that phase, so a rejected state leaves the unit as it was.
OSStatus AUBase::RestoreState(CFPropertyListRef inData)
{
    if (CFGetTypeID(inData) != kCFTypeIDDictionary)
        return kAudioUnitErr_InvalidPropertyValue;
    auto dict = static_cast<CFDictionaryRef>(inData);

    const auto version = readCode(dict, "version");
    const auto type = readCode(dict, "type");
    const auto subtype = readCode(dict, "subtype");
    const auto manufacturer = readCode(dict, "manufacturer");
    if (!version || *version != 0 || !type || !subtype || !manufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    // A state saved by another component is refused, since its parameter identifiers would mean
    // something else here.
    if (*type != description_.componentType || *subtype != description_.componentSubType ||
        *manufacturer != description_.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;

    std::vector<SavedParameter> parameters;
    const void* data = CFDictionaryGetValue(dict, CFSTR("data"));
    // The entry is optional: without it the list stays empty and the parameters keep their present
    // values.
    if (data != nullptr) {
        if (CFGetTypeID(data) != kCFTypeIDData)
            return kAudioUnitErr_InvalidPropertyValue;
        auto parsed = parseParameterData(static_cast<CFDataRef>(data));
        if (!parsed)
            return kAudioUnitErr_InvalidPropertyValue;
        parameters = std::move(*parsed);
    }

    const void* name = CFDictionaryGetValue(dict, CFSTR("name"));
    if (name != nullptr && CFGetTypeID(name) != kCFTypeIDString)
        return kAudioUnitErr_InvalidPropertyValue;

    // Both pointers are borrowed. The name belongs to the dictionary being restored, which must
    // stay alive until the final loop has run.
    struct SavedName {
        AUElement* element;
        CFStringRef name;
    };
    std::vector<SavedName> names;
    const void* allNames = CFDictionaryGetValue(dict, CFSTR("element-name"));
    if (allNames != nullptr) {
        if (CFGetTypeID(allNames) != kCFTypeIDDictionary)
            return kAudioUnitErr_InvalidPropertyValue;
        auto byScope = static_cast<CFDictionaryRef>(allNames);
        std::vector<const void*> scopeKeys(std::size_t(CFDictionaryGetCount(byScope)));
        std::vector<const void*> scopeValues(scopeKeys.size());
        CFDictionaryGetKeysAndValues(byScope, scopeKeys.data(), scopeValues.data());
        for (std::size_t i = 0; i < scopeKeys.size(); ++i) {
            if (CFGetTypeID(scopeValues[i]) != kCFTypeIDDictionary)
                return kAudioUnitErr_InvalidPropertyValue;
            const std::string scopeText = toStdString(static_cast<CFStringRef>(scopeKeys[i]));
            auto byElement = static_cast<CFDictionaryRef>(scopeValues[i]);
            std::vector<const void*> keys(std::size_t(CFDictionaryGetCount(byElement)));
            std::vector<const void*> values(keys.size());
            CFDictionaryGetKeysAndValues(byElement, keys.data(), values.data());
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (CFGetTypeID(values[k]) != kCFTypeIDString)
                    return kAudioUnitErr_InvalidPropertyValue;
                const std::string elementText = toStdString(static_cast<CFStringRef>(keys[k]));
                char* end = nullptr;
                const unsigned long s = std::strtoul(scopeText.c_str(), &end, 10);
                // strtoul stops at the first character it cannot use, so text left over, as in
                // "1x", means the key is not a number. Such an entry is skipped without failing
                // the restore.
                if (scopeText.empty() || *end != '\0')
                    continue;
                const unsigned long e = std::strtoul(elementText.c_str(), &end, 10);
                if (elementText.empty() || *end != '\0')
                    continue;
                // Names for elements this unit lacks are dropped, just as unknown parameters are.
                if (AUElement* element = GetElement(AudioUnitScope(s), AudioUnitElement(e)))
                    names.push_back({element, static_cast<CFStringRef>(values[k])});
            }
        }
    }

    // Everything is valid: apply. Saved parameters that this unit does not have are
    // skipped, so a state from an older version still restores what it can.
    // A value the unit refuses (NaN) leaves the current one; others are limited as a
    // parameter call would limit them.
    for (const auto& p : parameters) {
        // A copy, because p is const and it is the limited value that SetParameter must receive.
        AudioUnitParameterValue value = p.value;
        if (AUElement* element = GetElement(p.scope, p.element); element != nullptr && LimitParameterValue(p.scope, p.id, value))
            element->SetParameter(p.id, value);
    }
    if (name != nullptr) {
        CFRetain(name);
        CFRelease(presetName_);
        presetName_ = static_cast<CFStringRef>(name);
    }
    for (const auto& n : names)
        n.element->SetName(n.name);
    return noErr;
}

}
