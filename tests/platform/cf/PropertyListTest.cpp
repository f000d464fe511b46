/*
 * Checks that property lists survive being written to a file and read back, and that input which
 * cannot be read or written is refused with a message naming the file. One helper builds a tree
 * holding the supported kinds of value, others build XML text of a chosen shape. File tests go
 * through writeFile and readFile, while createFromXML is given text in memory. Trees returned by
 * the reader belong to the test, which releases them.
 */
#include "platform/cf/CFArray.h"
#include "platform/cf/CFBoolean.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"
#include "platform/cf/PropertyList.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using quorvel::PropertyList;
using quorvel::test::ScratchFolder;

// Binary mode gives the exact bytes. A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A tree with every kind of value a saved state holds.
CFDictionaryRef makeTree()
{
    // The type callbacks make the dictionary retain what is put into it, which the releases at the
    // end of this function depend on. A capacity of 0 sets no limit.
    CFMutableDictionaryRef root =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const SInt64 negative = -5;
    // This is 4294967295, one bit too wide for a signed 32-bit integer: a round trip that narrowed
    // it would bring back -1.
    const SInt64 large = 0xFFFFFFFFLL;
    // 0.1 has no exact binary form, so too few digits in the text would change the value read
    // back.
    const Float32 tenth = 0.1f;
    const UInt8 bytes[] = {0x00, 0x00, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00};
    CFNumberRef n1 = CFNumberCreate(nullptr, kCFNumberSInt64Type, &negative);
    CFNumberRef n2 = CFNumberCreate(nullptr, kCFNumberSInt64Type, &large);
    CFNumberRef n3 = CFNumberCreate(nullptr, kCFNumberFloat32Type, &tenth);
    CFDataRef data = CFDataCreate(nullptr, bytes, sizeof bytes);
    // Mixes two-byte and four-byte UTF-8 sequences with the characters XML must escape.
    CFStringRef text = quorvel::createCFString("Gr\xC3\xBC\xC3\x9F <&> \xF0\x9D\x84\x9E");
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(list, text);
    CFArrayAppendValue(list, kCFBooleanFalse);
    CFMutableDictionaryRef inner =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The same string object sits in the array and in this dictionary, so it is written out twice.
    // The key is a digit but still a string.
    CFDictionarySetValue(inner, CFSTR("0"), text);

    CFDictionarySetValue(root, CFSTR("negative"), n1);
    CFDictionarySetValue(root, CFSTR("large"), n2);
    CFDictionarySetValue(root, CFSTR("real"), n3);
    CFDictionarySetValue(root, CFSTR("LoopIndexes"), data);
    CFDictionarySetValue(root, CFSTR("list"), list);
    CFDictionarySetValue(root, CFSTR("inner"), inner);
    CFDictionarySetValue(root, CFSTR("flag"), kCFBooleanTrue);
    // Drops the creation references. The containers hold their own, so the values live as long as
    // root, which the caller must release.
    for (CFTypeRef v : {CFTypeRef(n1), CFTypeRef(n2), CFTypeRef(n3), CFTypeRef(data), CFTypeRef(text),
                        CFTypeRef(list), CFTypeRef(inner)})
        CFRelease(v);
    return root;
}

TEST(PropertyList, FileRoundTripKeepsEveryValueExactly)
{
    ScratchFolder dir;
    const std::string path = (dir.path() / "state.plist").string();
    CFDictionaryRef tree = makeTree();
    std::string error;
    ASSERT_TRUE(PropertyList::writeFile(path, tree, &error)) << error;

    CFPropertyListRef back = PropertyList::readFile(path, &error);
    ASSERT_NE(back, nullptr) << error;
    // Compares the trees by content, nested containers included, so a changed type or value
    // anywhere fails here.
    EXPECT_TRUE(CFEqual(back, tree));

    auto real = static_cast<CFNumberRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back), CFSTR("real")));
    Float32 value = 0;
    EXPECT_TRUE(CFNumberGetValue(real, kCFNumberFloat32Type, &value));
    EXPECT_EQ(value, 0.1f);  // the single-precision bits survive the text form
    CFRelease(back);
    CFRelease(tree);
}

TEST(PropertyList, MalformedFilesAnswerAnErrorNamingTheFile)
{
    ScratchFolder dir;
    // The first three are not complete property lists. The last is well-formed XML, but its date
    // element is a kind of value the reader refuses.
    struct Case {
        const char* file;
        const char* content;
    } cases[] = {
        {"truncated.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"not-xml.plist", "this is not a property list"},
        {"empty.plist", ""},
        {"date.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>d</key>"
                       "<date>2020-01-01T00:00:00Z</date></dict></plist>"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write(c.file, c.content);
        // A fresh string for each case, so a message left by the previous one cannot satisfy the
        // check.
        std::string error;
        EXPECT_EQ(PropertyList::readFile(path, &error), nullptr) << c.file;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::string error;
    const std::string missing = (dir.path() / "missing.plist").string();
    EXPECT_EQ(PropertyList::readFile(missing, &error), nullptr);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

std::string plistWrapping(const std::string& body)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
}

// A depth of 2 gives <array><array></array></array> inside the plist element; the innermost array
// is empty.
std::string nestedArrays(int depth)
{
    std::string body;
    for (int i = 0; i < depth; ++i)
        body += "<array>";
    for (int i = 0; i < depth; ++i)
        body += "</array>";
    return plistWrapping(body);
}

// Hostile files: a NUL byte (which the parser would cut strings at, and which stopped
// the process in the library's string accessor) and nesting deep enough to overflow
// the stack of a recursive conversion. Each answers an error naming the file.
TEST(PropertyList, RefusesNulBytesAndDeepNestingWithAnErrorNamingTheFile)
{
    ScratchFolder dir;
    using namespace std::string_literals;
    struct Case {
        const char* file;
        // A std::string and not a char pointer, because the content may hold a NUL. The s suffix
        // on the literals below keeps their full length, where a plain literal would end at the
        // NUL.
        std::string content;
        const char* reason;
    } cases[] = {
        {"nul-in-string.plist", plistWrapping("<string>a\0b</string>"s), "NUL byte at offset"},
        {"nul-in-key.plist", plistWrapping("<dict><key>a\0b</key><string>x</string></dict>"s), "NUL byte at offset"},
        {"deep.plist", nestedArrays(100000), "nests more than 256 levels"},
        {"just-too-deep.plist", nestedArrays(258), "nests more than 256 levels"},
    };
    // 100000 levels would exhaust the stack if the depth were checked too late, and 258 is the
    // first depth refused. The reason is checked as well, so a case cannot pass by failing for
    // something else.
    for (const auto& c : cases) {
        const std::string path = dir.write(c.file, c.content);
        std::string error;
        EXPECT_EQ(PropertyList::readFile(path, &error), nullptr) << c.file;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // What real files hold still reads: deep but bounded nesting, and the terminator
    // some writers leave after the text.
    const std::string deep = nestedArrays(257);
    // 257 nested arrays put 256 below the outermost one, which is exactly the limit. Together with
    // the refused 258 this pins the boundary from both sides.
    std::string error;
    CFPropertyListRef tree = PropertyList::createFromXML(deep.data(), deep.size(), &error);
    EXPECT_NE(tree, nullptr) << error;
    CFRelease(tree);
    // Adding the character makes it part of size(), so the reader really receives the trailing
    // NUL. It is accepted at the end of the text but refused inside it.
    const std::string terminated = plistWrapping("<string>ok</string>") + '\0';
    tree = PropertyList::createFromXML(terminated.data(), terminated.size(), &error);
    ASSERT_NE(tree, nullptr) << error;
    EXPECT_EQ(quorvel::toStdString(static_cast<CFStringRef>(tree)), "ok");
    CFRelease(tree);
}

TEST(PropertyList, AFailedWriteLeavesTheExistingFile)
{
    ScratchFolder dir;
    const std::string path = dir.write("keep.plist", "old content");
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFURLRef url = quorvel::createFileURL("/tmp");
    CFArrayAppendValue(list, url);  // a URL has no property-list form
    std::string error;
    // The conversion fails on the URL, and the old content must still be there, so the target may
    // not be truncated before the tree is known to be writable.
    EXPECT_FALSE(PropertyList::writeFile(path, list, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(readAll(path), "old content");

    // A boolean can be written, so this failure comes from the folder that does not exist.
    EXPECT_FALSE(PropertyList::writeFile((dir.path() / "no-such-folder" / "x.plist").string(), kCFBooleanTrue, &error));
    CFRelease(url);
    CFRelease(list);
}

// Walks the nesting a registration uses: a dictionary, an array under AudioComponents, and a
// dictionary for a component. The version 65537 is 65536 + 1, so it does not fit in 16 bits.
TEST(PropertyList, ReadsTheRegistrationFormat)
{
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                            "<key>CFBundleIdentifier</key><string>org.example.x</string>"
                            "<key>AudioComponents</key><array><dict><key>version</key><integer>65537</integer>"
                            "</dict></array></dict></plist>";
    std::string error;
    CFPropertyListRef tree = PropertyList::createFromXML(xml.data(), xml.size(), &error);
    ASSERT_NE(tree, nullptr) << error;
    // The containers and the number below are borrowed from tree, so they are read before it is
    // released.
    auto dict = static_cast<CFDictionaryRef>(tree);
    auto components = static_cast<CFArrayRef>(CFDictionaryGetValue(dict, CFSTR("AudioComponents")));
    auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
    SInt32 version = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(first, CFSTR("version"))),
                                 kCFNumberSInt32Type, &version));
    EXPECT_EQ(version, 65537);
    CFRelease(tree);
}

}
