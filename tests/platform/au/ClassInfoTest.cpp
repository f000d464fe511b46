/*
 * Checks that a unit's state can be taken out as a property list dictionary and put back through
 * the ClassInfo property. The small helpers fetch and set that dictionary and read single entries
 * or parameters out of it; the tests compare saved entries down to the byte, pass a state through
 * a file, and feed in damaged copies of a good state. A saved dictionary belongs to the test that
 * asked for it, which releases it when done. Restore checks first move the parameters away from
 * the saved values, as otherwise a restore that did nothing would pass.
 */
#include "TestHost.h"

#include "ScratchFolder.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFBoolean.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/PropertyList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quorvel::test::ScratchFolder;

using namespace testunit;

// The property hands over a reference that the caller owns, so each test ends its use of the
// result with CFRelease.
CFDictionaryRef saveState(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    // The size is that of the reference, not of the dictionary it refers to.
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    EXPECT_EQ(CFGetTypeID(state), kCFTypeIDDictionary);
    return static_cast<CFDictionaryRef>(state);
}

// The status is returned instead of being checked here, because the malformed cases expect a
// refusal. The property's value is the reference itself, hence the address of the local.
OSStatus restoreState(AudioUnit unit, CFPropertyListRef state)
{
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
}

SInt64 number(CFDictionaryRef dict, CFStringRef key)
{
    // Starting at -1 keeps a failed conversion from passing as the 0 expected for "version" and
    // "cpu-load".
    SInt64 value = -1;
    auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key));
    EXPECT_EQ(CFGetTypeID(n), kCFTypeIDNumber) << quorvel::toStdString(key);
    CFNumberGetValue(n, kCFNumberSInt64Type, &value);
    return value;
}

// Copies the bytes out, so the result stays usable after the dictionary is released.
std::vector<UInt8> bytes(CFDictionaryRef dict, CFStringRef key)
{
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, key));
    const UInt8* p = CFDataGetBytePtr(data);
    return std::vector<UInt8>(p, p + CFDataGetLength(data));
}

AudioUnitParameterValue parameter(AudioUnit unit, AudioUnitParameterID id)
{
    // The call's status is not looked at; if nothing is written, the -1 stays and fails the gain
    // checks.
    AudioUnitParameterValue value = -1;
    AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

TEST_F(OpenUnit, SavesTheStandardDictionaryWithBigEndianParameterData)
{
    // 0.75 is exact in binary (1.5 times 2 to the power -1, bits 0x3F400000), so the saved bytes
    // can be compared one by one, which also fixes their order.
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    CFDictionaryRef state = saveState(unit);

    EXPECT_EQ(number(state, CFSTR("version")), 0);
    EXPECT_EQ(number(state, CFSTR("type")), kType);
    EXPECT_EQ(number(state, CFSTR("subtype")), kFactorySubtype);
    EXPECT_EQ(number(state, CFSTR("manufacturer")), kManufacturer);
    EXPECT_EQ(number(state, CFSTR("render-quality")), 127);
    EXPECT_EQ(number(state, CFSTR("cpu-load")), 0);
    EXPECT_EQ(quorvel::toStdString(static_cast<CFStringRef>(CFDictionaryGetValue(state, CFSTR("name")))), "Untitled");
    // Without any named element the key is left out altogether, not saved as an empty dictionary.
    EXPECT_FALSE(CFDictionaryContainsKey(state, CFSTR("element-name")));

    // Scope 0, element 0, 3 parameters; then id and value bits: 0.75, 0.25, 0.0.
    const std::vector<UInt8> expected = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,          //
        0, 0, 0, 0, 0x3F, 0x40, 0x00, 0x00,          //
        0, 0, 0, 1, 0x3E, 0x80, 0x00, 0x00,          //
        0, 0, 0, 2, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(bytes(state, CFSTR("data")), expected);
    CFRelease(state);
}

TEST_F(OpenUnit, SavesElementNamesWhereThereAreAny)
{
    CFStringRef name = CFSTR("Main Out");
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 0, &name,
                                   sizeof name),
              noErr);
    CFDictionaryRef state = saveState(unit);
    // Names are nested by scope and then element, both keyed by their number as text: "2" is the
    // output scope and "0" its first element.
    auto names = static_cast<CFDictionaryRef>(CFDictionaryGetValue(state, CFSTR("element-name")));
    auto output = static_cast<CFDictionaryRef>(CFDictionaryGetValue(names, CFSTR("2")));
    // Only the scope that has a name gets an entry.
    EXPECT_EQ(CFDictionaryGetCount(names), 1);
    EXPECT_EQ(quorvel::toStdString(static_cast<CFStringRef>(CFDictionaryGetValue(output, CFSTR("0")))), "Main Out");
    CFRelease(state);
}

TEST_F(OpenUnit, RestoresAStateReadBackFromAPresetFile)
{
    // 0.125 is exact in binary, so the equality check after the trip through the file needs no
    // tolerance.
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 0.125f, 0), noErr);
    CFDictionaryRef state = saveState(unit);
    ScratchFolder dir;
    const std::string path = (dir.path() / "preset.plist").string();
    std::string error;
    ASSERT_TRUE(quorvel::PropertyList::writeFile(path, state, &error)) << error;
    CFRelease(state);

    // Both parameters are moved off their saved values. The offset was never set before the save,
    // so the state carries its construction value and the restore has to bring that back too.
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, kOffset, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    CFPropertyListRef fromFile = quorvel::PropertyList::readFile(path, &error);
    ASSERT_NE(fromFile, nullptr) << error;
    EXPECT_EQ(restoreState(unit, fromFile), noErr);
    CFRelease(fromFile);
    EXPECT_EQ(parameter(unit, kGain), 0.125f);
    EXPECT_EQ(parameter(unit, kOffset), kOffsetAtConstruction);
}

TEST_F(OpenUnit, MalformedStatesAreRefusedAndChangeNothing)
{
    CFDictionaryRef good = saveState(unit);
    // Gain now differs from the good state and from the 0.125 inside the damaged data, so a
    // refused state that was applied in part would show.
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);

    // Each variant is a separate copy owned by the caller, and the good state stays as it was for
    // the next one.
    auto variant = [&](auto&& change) {
        CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, good);
        change(copy);
        return copy;
    };
    // The dictionary keeps its own reference to the value, so the one made here is released at
    // once; setData does the same.
    auto setNumber = [](CFMutableDictionaryRef d, CFStringRef key, SInt64 value) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
        CFDictionarySetValue(d, key, n);
        CFRelease(n);
    };
    auto setData = [](CFMutableDictionaryRef d, std::vector<UInt8> b) {
        CFDataRef data = CFDataCreate(nullptr, b.data(), CFIndex(b.size()));
        CFDictionarySetValue(d, CFSTR("data"), data);
        CFRelease(data);
    };

    // Each dictionary case spoils one entry. The short header has 11 bytes where scope, element
    // and count take 12. The count case has 20 bytes, but two parameters need 12 + 2 * 8 = 28; its
    // first value, 0x3E000000, is 0.125, so a reader that applied values before checking the
    // length would change the gain.
    std::vector<std::pair<const char*, CFPropertyListRef>> cases = {
        {"other subtype", variant([&](auto d) { setNumber(d, CFSTR("subtype"), fourCharCode("othr")); })},
        {"version 1", variant([&](auto d) { setNumber(d, CFSTR("version"), 1); })},
        {"no manufacturer", variant([](auto d) { CFDictionaryRemoveValue(d, CFSTR("manufacturer")); })},
        {"header cut short", variant([&](auto d) { setData(d, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); })},
        // Claims two parameters but holds one, after a valid first value for gain.
        {"count beyond data",
         variant([&](auto d) { setData(d, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x3E, 0, 0, 0}); })},
        {"data not bytes", variant([](auto d) { CFDictionarySetValue(d, CFSTR("data"), CFSTR("x")); })},
        {"name not text", variant([](auto d) { CFDictionarySetValue(d, CFSTR("name"), kCFBooleanTrue); })},
        {"not a dictionary", CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks)},
    };
    for (auto& [name, state] : cases) {
        EXPECT_EQ(restoreState(unit, state), kAudioUnitErr_InvalidPropertyValue) << name;
        EXPECT_EQ(parameter(unit, kGain), 0.9f) << name;
        CFRelease(state);
    }

    // Saved parameters the unit does not have are skipped; the rest is applied.
    CFMutableDictionaryRef extra = variant([&](auto d) {
        // The first block holds the unknown parameter 9 and then gain at 0.125, so skipping must
        // step over exactly one pair. The second block is for scope 3, element 5 and sets id 0 to
        // 0.0; had it landed in the global scope, gain would end at 0 instead of 0.125.
        setData(d, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 9, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0,
                    0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    });
    EXPECT_EQ(restoreState(unit, extra), noErr);
    EXPECT_EQ(parameter(unit, kGain), 0.125f);
    CFRelease(extra);
    CFRelease(good);
}

}
