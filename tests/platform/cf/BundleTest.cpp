/*
 * Drives the bundle loader against two real bundles assembled by the build, one nested in the
 * other's Resources, and against broken ones written to a scratch folder. The tests go from the
 * layout on disk through opening, loading code and resource lookup to refusals. Opened bundles are
 * shared across the process: opening a path again gives the same object, so results are compared
 * by pointer.
 */
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace {

using quorvel::test::ScratchFolder;

namespace fs = std::filesystem;
using AnswerFunction = int (*)();

// The true marks the path as a directory. The URL is released as soon as the bundle exists, so the
// bundle must not depend on the caller's reference to it.
CFBundleRef openProbe()
{
    CFURLRef url = quorvel::createFileURL(PROBE_BUNDLE, true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

// Turns a lookup into a plain path, where a miss shows as an empty string. The optional sub names
// a folder below Resources.
std::string resourcePath(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef sub = nullptr)
{
    CFURLRef url = CFBundleCopyResourceURL(bundle, name, type, sub);
    std::string path = quorvel::pathOf(url);
    CFRelease(url);
    return path;
}

// The later tests rely on these four files, so a failure here points at the build's assembly step
// rather than at the loader.
TEST(Bundle, HelperAssemblesTheLayout)
{
    const fs::path root = PROBE_BUNDLE;
    EXPECT_TRUE(fs::is_regular_file(root / "Contents/Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(root / "Contents/Probe.so"));
    EXPECT_TRUE(fs::is_regular_file(root / "Contents/Resources/knob.tiff"));
    EXPECT_TRUE(fs::is_regular_file(root / "Contents/Resources/ProbeEditor.bundle/Contents/ProbeEditor.so"));
}

TEST(Bundle, OpensOnceAndIsFoundByIdentifier)
{
    CFBundleRef bundle = openProbe();
    ASSERT_NE(bundle, nullptr);
    // A second open must hand back the same object, not an equal copy.
    EXPECT_EQ(openProbe(), bundle);
    EXPECT_EQ(quorvel::toStdString(CFBundleGetIdentifier(bundle)), "org.quorvel.tests.Probe");
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.quorvel.tests.Probe")), bundle);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.quorvel.tests.Nobody")), nullptr);
    EXPECT_EQ(quorvel::toStdString(static_cast<CFStringRef>(
                  CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable")))),
              "Probe.so");
}

// The first check needs the executable still unloaded. Since the bundle object is shared, a test
// running earlier in the same process must not load it.
TEST(Bundle, LoadsItsSharedObjectAndIsFoundFromAnAddressInIt)
{
    CFBundleRef bundle = openProbe();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("quorvelProbeAnswer")), nullptr);  // not loaded yet
    ASSERT_TRUE(CFBundleLoadExecutable(bundle));
    EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
    auto answer = reinterpret_cast<AnswerFunction>(CFBundleGetFunctionPointerForName(bundle, CFSTR("quorvelProbeAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(CFBundleGetBundleContainingAddress(reinterpret_cast<const void*>(answer)), bundle);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("noSuchFunction")), nullptr);

    // The test executable is not inside a bundle.
    EXPECT_EQ(CFBundleGetBundleContainingAddress(reinterpret_cast<const void*>(&openProbe)), nullptr);
}

// Here dlopen brings in the nested object without the bundle calls. The address alone must lead to
// the enclosing bundle, which afterwards can be found by its identifier too.
TEST(Bundle, SharedObjectLoadedDirectlyLeadsToItsBundle)
{
    const std::string object = std::string(PROBE_BUNDLE) + "/Contents/Resources/ProbeEditor.bundle/Contents/ProbeEditor.so";
    void* handle = ::dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // Both probe objects may export this name, so the lookup goes through the handle to get the
    // one from ProbeEditor.so.
    const void* answer = ::dlsym(handle, "quorvelProbeAnswer");
    ASSERT_NE(answer, nullptr);
    CFBundleRef editor = CFBundleGetBundleContainingAddress(answer);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(quorvel::toStdString(CFBundleGetIdentifier(editor)), "org.quorvel.tests.ProbeEditor");
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.quorvel.tests.ProbeEditor")), editor);
}

TEST(Bundle, ResourceURLsAndImagePaths)
{
    CFBundleRef bundle = openProbe();
    ASSERT_NE(bundle, nullptr);
    const std::string resources = std::string(PROBE_BUNDLE) + "/Contents/Resources";

    EXPECT_EQ(resourcePath(bundle, CFSTR("ProbeEditor"), CFSTR("bundle")), resources + "/ProbeEditor.bundle");
    EXPECT_EQ(resourcePath(bundle, CFSTR("knob"), CFSTR("tiff")), resources + "/knob.tiff");
    // With no type given, the name carries its own extension.
    EXPECT_EQ(resourcePath(bundle, CFSTR("knob.tiff"), nullptr), resources + "/knob.tiff");
    // The subfolder is searched without descending: Info.plist is found only once Contents is part
    // of the subfolder, as in the next check.
    EXPECT_EQ(resourcePath(bundle, CFSTR("Contents"), CFSTR("plist"), CFSTR("ProbeEditor.bundle")), "");
    EXPECT_EQ(resourcePath(bundle, CFSTR("Info"), CFSTR("plist"), CFSTR("ProbeEditor.bundle/Contents")),
              resources + "/ProbeEditor.bundle/Contents/Info.plist");
    EXPECT_EQ(resourcePath(bundle, CFSTR("missing"), CFSTR("bundle")), "");
    // Resources/../Info.plist is Contents/Info.plist, which does exist, so this miss comes from
    // refusing the path and not from an absent file.
    EXPECT_EQ(resourcePath(bundle, CFSTR("../Info"), CFSTR("plist")), "");  // names never leave Resources

    CFURLRef viewURL = CFBundleCopyResourceURL(bundle, CFSTR("ProbeEditor"), CFSTR("bundle"), nullptr);
    EXPECT_TRUE(CFURLHasDirectoryPath(viewURL));
    CFRelease(viewURL);

    // An image is found with or without its extension: "knob" and "knob.tiff" lead to the same
    // file.
    for (CFStringRef name : {CFSTR("knob"), CFSTR("knob.tiff")}) {
        CFStringRef path = CFBundleCopyPathForImageResource(bundle, name);
        EXPECT_EQ(quorvel::toStdString(path), resources + "/knob.tiff");
        CFRelease(path);
    }
    EXPECT_EQ(CFBundleCopyPathForImageResource(bundle, CFSTR("background")), nullptr);
}

TEST(Bundle, BrokenOrMissingDirectoriesAreRefusedWithAReason)
{
    ScratchFolder dir;
    // The XML stops inside the dictionary. The message has to name the Info.plist itself, not just
    // the bundle folder.
    const std::string info = dir.write("Broken.bundle/Contents/Info.plist", "<plist><dict><key>x</key>");
    std::string error;
    EXPECT_EQ(quorvel::BundleLoader::open((dir.path() / "Broken.bundle").string(), &error), nullptr);
    EXPECT_NE(error.find(info), std::string::npos) << error;

    // The error string is reused, but the earlier message concerned Broken.bundle, so finding this
    // name shows that a new one was written.
    EXPECT_EQ(quorvel::BundleLoader::open((dir.path() / "Nowhere.bundle").string(), &error), nullptr);
    EXPECT_NE(error.find("Nowhere.bundle"), std::string::npos) << error;

    // A bundle without an executable opens but does not load.
    dir.write("Plain.bundle/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>org.quorvel.tests.Plain</string></dict></plist>");
    CFBundleRef plain = quorvel::BundleLoader::open((dir.path() / "Plain.bundle").string(), &error);
    ASSERT_NE(plain, nullptr) << error;
    EXPECT_EQ(CFBundleCopyExecutableURL(plain), nullptr);
    // Loading fails on the absent key, and the message names that key.
    EXPECT_FALSE(quorvel::BundleLoader::load(plain, &error));
    EXPECT_NE(error.find("CFBundleExecutable"), std::string::npos) << error;
}

}
