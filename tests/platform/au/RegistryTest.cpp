/*
 * Follows plug-in components from bundle folders on disk, or from direct registration, to lookup,
 * opening and rendering. A helper assembles small bundles, each with a property list and perhaps a
 * copy of the test unit's object, and the registry is pointed at their folder to show which ones
 * it accepts and which it logs and skips. Other tests check the order of the default search
 * folders and how lookups match and continue. The tests share one registry per process and one of
 * them edits the environment, so they use distinct subtype codes and put changed variables back.
 */
#include "TestHost.h"

#include "ScratchFolder.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorvel::test::ScratchFolder;

namespace fs = std::filesystem;

// Writes Name.component with an Info.plist for one component and, when given, a copy
// of the test unit's shared object.
void makeBundle(const ScratchFolder& dir, const std::string& name, OSType subtype, const std::string& factory,
                bool withObject)
{
    // Creating the nested Resources folder also creates Contents, which the object copy and the
    // property list below both need to exist.
    const fs::path contents = dir.path() / (name + ".component") / "Contents";
    fs::create_directories(contents / "Resources");
    if (withObject)
        fs::copy_file(TEST_UNIT_OBJECT, contents / (name + ".so"));

    // The type callbacks make the dictionary retain what it is given, so the references created
    // here are still ours to release at the end.
    CFMutableDictionaryRef entry =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(entry, CFSTR("type"), CFSTR("aumu"));
    const SInt64 sub = subtype;  // a code may also be written as a number
    CFNumberRef subNumber = CFNumberCreate(nullptr, kCFNumberSInt64Type, &sub);
    CFDictionarySetValue(entry, CFSTR("subtype"), subNumber);
    CFDictionarySetValue(entry, CFSTR("manufacturer"), CFSTR("Qrvl"));
    CFDictionarySetValue(entry, CFSTR("name"), CFSTR("Temporary Unit"));
    const SInt64 version = 7;
    CFNumberRef versionNumber = CFNumberCreate(nullptr, kCFNumberSInt64Type, &version);
    CFDictionarySetValue(entry, CFSTR("version"), versionNumber);
    CFStringRef factoryName = quorvel::createCFString(factory);
    CFDictionarySetValue(entry, CFSTR("factoryFunction"), factoryName);
    const void* entries[] = {entry};
    CFArrayRef list = CFArrayCreate(nullptr, entries, 1, &kCFTypeArrayCallBacks);

    CFMutableDictionaryRef info =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef identifier = quorvel::createCFString("org.quorvel.tests.temporary." + name);
    CFStringRef executable = quorvel::createCFString(name + ".so");
    CFDictionarySetValue(info, CFSTR("CFBundleIdentifier"), identifier);
    CFDictionarySetValue(info, CFSTR("CFBundleExecutable"), executable);
    CFDictionarySetValue(info, CFSTR("AudioComponents"), list);
    std::string error;
    // A failed ASSERT returns from this helper only, not from the calling test, and it compiles
    // here because the function returns void.
    ASSERT_TRUE(quorvel::PropertyList::writeFile((contents / "Info.plist").string(), info, &error)) << error;
    // The containers hold their own references, so this gives up the one reference each Create
    // call returned. The casts give the list a single element type. CFSTR constants are not
    // created here and are left out.
    for (CFTypeRef v : {CFTypeRef(entry), CFTypeRef(subNumber), CFTypeRef(versionNumber), CFTypeRef(factoryName),
                        CFTypeRef(list), CFTypeRef(info), CFTypeRef(identifier), CFTypeRef(executable)})
        CFRelease(v);
}

TEST(Registry, HostFindsOpensInitialisesRendersAndDisposesTheBuiltBundle)
{
    AudioComponent component = findTestComponent();
    ASSERT_NE(component, nullptr);
    CFStringRef name = nullptr;
    // The name comes from a Copy function, so the caller owns it and releases it after the
    // comparison.
    ASSERT_EQ(AudioComponentCopyName(component, &name), noErr);
    EXPECT_EQ(quorvel::toStdString(name), "Quorvel: Test Unit");
    CFRelease(name);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
    EXPECT_EQ(version, testunit::kVersion);

    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    RenderBuffers buffers(2, 8);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = sampleTime(0);
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 8, &buffers.list()), noErr);
    // No parameter was set, so this is the unit's own gain of 0.5 and offset of 0.25 per channel:
    // frame 2 of channel 1 is 0.5 × 3 + 0.25 = 1.75. All these values are exact in binary, which
    // allows an exact comparison.
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 i = 0; i < 8; ++i)
            EXPECT_EQ(buffers.channel(c)[i], 0.5f * Float32(i + 1) + 0.25f * Float32(c));
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

TEST(Registry, LoadsABundleAssembledInATemporaryDirectoryAndSkipsBrokenOnes)
{
    ScratchFolder dir;
    const OSType good = fourCharCode("tmp1"), noSymbol = fourCharCode("tmp2"), noObject = fourCharCode("tmp3");
    makeBundle(dir, "Good", good, "QuorvelTestUnitFactory", true);
    // The object is present and loads for the good bundle, so the factory name alone makes this
    // one fail.
    makeBundle(dir, "NoSymbol", noSymbol, "NoSuchFactory", true);
    makeBundle(dir, "NoObject", noObject, "QuorvelTestUnitFactory", false);
    dir.write("Broken.component/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>x");
    // The string is joined from parts because a single literal converted from a char pointer would
    // stop at the NUL, and the parser would never meet the embedded character.
    dir.write("NulString.component/Contents/Info.plist",
              std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>a") +
                  '\0' + "b</string></dict></plist>");
    dir.write("NoList.component/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>");
    // The content is no property list, so reading it would be expected to add a sixth log line;
    // the count of five below shows the folder was passed over.
    dir.write("Other.bundle/Contents/Info.plist", "not read: not a component");

    std::vector<std::string> lines;
    auto& registry = quorvel::ComponentRegistry::shared();
    // The sink holds a reference to the local vector while the registry outlives this test, so it
    // is removed again before the vector goes away. The scan happens inside addSearchPath, which
    // is why the lines can be checked straight afterwards.
    registry.setLogSink([&](const std::string& line) { lines.push_back(line); });
    registry.addSearchPath(dir.path().string());
    registry.setLogSink(nullptr);

    ASSERT_EQ(lines.size(), 5u);
    for (const char* broken : {"Broken", "NulString", "NoList", "NoObject", "NoSymbol"}) {
        // Searching for the full bundle path ties each message to its folder: a failure that went
        // unreported, or was reported twice, gives a count other than 1.
        const std::string path = (dir.path() / (std::string(broken) + ".component")).string();
        int naming = 0;
        for (const auto& line : lines)
            naming += line.find(path) != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming, 1) << broken;
    }

    // A missing symbol or object is found out during the scan, so such a component is never
    // listed, rather than listed and then failing to open.
    for (OSType skipped : {noSymbol, noObject}) {
        const auto description = testDescription(skipped);
        EXPECT_EQ(AudioComponentFindNext(nullptr, &description), nullptr);
    }
    const auto description = testDescription(good);
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    ASSERT_NE(component, nullptr);
    UInt32 version = 0;
    AudioComponentGetVersion(component, &version);
    // This is the number makeBundle wrote into the property list, not the version constant of the
    // test unit.
    EXPECT_EQ(version, 7u);

    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    AudioUnitParameterValue gain = 0;
    // The unit is deliberately not initialised: a parameter can be read as soon as the instance is
    // open, and the value shows that the factory in the copied object really ran.
    EXPECT_EQ(AudioUnitGetParameter(unit, testunit::kGain, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, testunit::kGainAtConstruction);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

TEST(Registry, SearchPathStartsWithTheEnvironmentThenTheStandardFolders)
{
    const char* oldPath = std::getenv(quorvel::ComponentRegistry::kSearchPathVariable);
    const char* oldHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate the pointers getenv returned. An empty
    // optional records that a variable was unset, which differs from set but empty.
    const std::optional<std::string> savedPath = oldPath ? std::optional<std::string>(oldPath) : std::nullopt;
    const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;

    ::setenv(quorvel::ComponentRegistry::kSearchPathVariable, "/opt/a::/opt/b", 1);
    ::setenv("HOME", "/home/someone", 1);
    // The empty entry between the two colons is dropped, so "/opt/a::/opt/b" adds two folders, not
    // three. These checks are EXPECTs so that a mismatch still reaches the restoring code below.
    EXPECT_EQ(quorvel::ComponentRegistry::defaultSearchPath(),
              (std::vector<std::string>{"/opt/a", "/opt/b", "/home/someone/.local/lib/audio-components",
                                        "/usr/local/lib/audio-components", "/usr/lib/audio-components"}));

    ::unsetenv(quorvel::ComponentRegistry::kSearchPathVariable);
    EXPECT_EQ(quorvel::ComponentRegistry::defaultSearchPath().front(), "/home/someone/.local/lib/audio-components");

    // No else branch is needed, since the variable was already unset above.
    if (savedPath)
        ::setenv(quorvel::ComponentRegistry::kSearchPathVariable, savedPath->c_str(), 1);
    if (savedHome)
        ::setenv("HOME", savedHome->c_str(), 1);
    else
        ::unsetenv("HOME");
}

AudioComponentPlugInInterface* failingFactory(const AudioComponentDescription*) { return nullptr; }

TEST(Registry, FindNextMatchesWildcardsAndFlagsAndWalksOn)
{
    // The last two fields are the flags and the flags mask. The two components differ in subtype
    // and in flag bit 0, which is set only in the first.
    const AudioComponentDescription first{kAudioUnitType_Generator, fourCharCode("wld1"), fourCharCode("Qwld"), 1, 0};
    const AudioComponentDescription second{kAudioUnitType_Generator, fourCharCode("wld2"), fourCharCode("Qwld"), 0, 0};
    AudioComponent a = AudioComponentRegister(&first, CFSTR("first"), 1, failingFactory);
    AudioComponent b = AudioComponentRegister(&second, CFSTR("second"), 1, failingFactory);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // A zero subtype matches any subtype, and a zero mask leaves the flags out of the comparison,
    // so both components match. Each search resumes after the component passed in, in registration
    // order here.
    const AudioComponentDescription anyOfMaker{kAudioUnitType_Generator, 0, fourCharCode("Qwld"), 0, 0};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &anyOfMaker), a);
    EXPECT_EQ(AudioComponentFindNext(a, &anyOfMaker), b);
    EXPECT_EQ(AudioComponentFindNext(b, &anyOfMaker), nullptr);
    EXPECT_EQ(AudioComponentCount(&anyOfMaker), 2u);

    // With mask 1 only bit 0 is compared: the first component has 1 and matches, the second has 0
    // and does not. The type is a wildcard here too.
    const AudioComponentDescription flagged{0, 0, fourCharCode("Qwld"), 1, 1};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &flagged), a);
    EXPECT_EQ(AudioComponentFindNext(a, &flagged), nullptr);
    EXPECT_EQ(AudioComponentFindNext(nullptr, nullptr), nullptr);

    // A factory that hands out no interface fails the open and leaves no instance.
    AudioUnit unit = reinterpret_cast<AudioUnit>(&unit);
    // The handle starts out as a non-null dummy, so finding null afterwards proves that the failed
    // open wrote it.
    EXPECT_EQ(AudioComponentInstanceNew(a, &unit), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(unit, nullptr);
}

}
