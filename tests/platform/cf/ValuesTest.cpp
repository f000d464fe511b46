/*
 * Pins down how strings, containers, numbers, data and URLs behave: which input is refused with
 * null, which conversions report a loss, and who holds a reference. Tables of cases drive most
 * string checks, while the other tests build a few objects, inspect them and release them. Results
 * of functions with Create or Copy in their name belong to the test, and those of Get functions
 * are borrowed. Some immutable objects are passed to mutating functions through const_cast, to
 * show that the call leaves them as they were.
 */
#include "platform/cf/CFArray.h"
#include "platform/cf/CFBoolean.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The text is a std::string so that a NUL inside it counts, and the length is in
// UTF-16 code units, not characters.
struct TextCase {
    const char* name;
    std::string utf8;
    CFIndex utf16Length;
};

class StringText : public ::testing::TestWithParam<TextCase> {};

// Checks the same text in both encodings, then rebuilds the string from its UTF-16 units and
// expects an equal one.
TEST_P(StringText, KeepsUtf16LengthAndUtf8Bytes)
{
    const auto& c = GetParam();
    CFStringRef s = quorvel::createCFString(c.utf8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFStringGetLength(s), c.utf16Length);
    EXPECT_EQ(quorvel::toStdString(s), c.utf8);

    // Through UTF-16 and back gives the same string.
    std::u16string units(std::size_t(c.utf16Length), u'\0');
    // The buffer holds exactly the string's units, with no room for a terminator, so the call may
    // write no more than the range asks for.
    CFStringGetCharacters(s, CFRangeMake(0, c.utf16Length), reinterpret_cast<UniChar*>(units.data()));
    CFStringRef again = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                                     CFIndex(units.size()));
    EXPECT_TRUE(CFEqual(s, again));
    // Equal strings must hash alike, or a dictionary could miss a key that was built another way.
    EXPECT_EQ(CFHash(s), CFHash(again));
    CFRelease(again);
    CFRelease(s);
}

// The lengths show the difference between bytes and units: "latin" is five bytes but four units,
// and "astral" is a four-byte character that takes two units, plus one for the exclamation mark.
// "inner_nul" is given its length of 3 explicitly, since the literal would otherwise stop at the
// NUL.
INSTANTIATE_TEST_SUITE_P(Texts, StringText,
                         ::testing::Values(TextCase{"empty", "", 0}, TextCase{"ascii", "/tmp/a.wav", 10},
                                           TextCase{"latin", "caf\xC3\xA9", 4},
                                           TextCase{"astral", "\xF0\x9D\x84\x9E!", 3},
                                           TextCase{"inner_nul", std::string("a\0b", 3), 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// In order: an overlong form of the slash, a continuation byte with no lead byte, an encoded
// surrogate, a three-byte sequence cut short, and a value just above U+10FFFF.
TEST(String, RejectsBytesThatAreNotUtf8)
{
    for (const char* bad : {"\xC0\xAF", "\x80", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"})
        EXPECT_EQ(CFStringCreateWithCString(nullptr, bad, kCFStringEncodingUTF8), nullptr) << bad;
    // A high surrogate has to be followed by a low one; here a plain letter follows, so the UTF-16
    // is malformed as well.
    const UniChar lone[] = {0xD834, u'a'};
    EXPECT_EQ(CFStringCreateWithCharacters(nullptr, lone, 2), nullptr);
}

TEST(String, CStringIntoBufferAndEncodings)
{
    CFStringRef s = quorvel::createCFString("caf\xC3\xA9");
    // Eight bytes are enough for the text in UTF-8, five bytes and the terminator, and in Latin-1,
    // four and the terminator.
    char buffer[8];
    EXPECT_TRUE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
    EXPECT_FALSE(CFStringGetCString(s, buffer, 5, kCFStringEncodingUTF8));  // 5 bytes + terminator do not fit
    // A call that fails for lack of room leaves an empty string behind, not a cut-off one.
    EXPECT_STREQ(buffer, "");
    // The accented letter has no ASCII form, so this fails although there is room enough.
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingISOLatin1));
    EXPECT_STREQ(buffer, "caf\xE9");
    EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingASCII), nullptr);
    CFRelease(s);

    // The single byte E9 is not valid UTF-8, so the encoding argument decides how it is read; it
    // comes out as the two bytes C3 A9.
    CFStringRef latin = CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1);
    EXPECT_EQ(quorvel::toStdString(latin), "caf\xC3\xA9");
    CFRelease(latin);
}

// One call of CFStringGetBytes and its expected outcome. A lossByte of 0 means that conversion
// stops at the first character it cannot express; any other value is written in that character's
// place.
struct BytesCase {
    const char* what;
    CFRange range;
    CFStringEncoding encoding;
    UInt8 lossByte;
    CFIndex capacity;  // -1: no buffer, only measure
    // Counts UTF-16 units taken from the string, while the size of bytes counts what was written,
    // so the two often differ.
    CFIndex converted;
    std::string bytes;
};

TEST(String, BytesOfARangeInAnEncoding)
{
    // a, e acute, a surrogate pair (U+1D11E), z: five code units, eight UTF-8 bytes.
    CFStringRef s = quorvel::createCFString("a\xC3\xA9\xF0\x9D\x84\x9Ez");
    ASSERT_EQ(CFStringGetLength(s), 5);
    // The units are a at 0, the accented letter at 1, the pair at 2 and 3, and z at 4. With room
    // for four bytes, the first two characters use three and the pair needs four more, so two
    // units are converted. A range of {1, 100} is cut to the four units that exist, and {3, 2}
    // starts on the second half of the pair. In Latin-1 the pair counts as two units taken but
    // gives one loss byte, so five units become four bytes.
    const BytesCase cases[] = {
        {"measures", {0, 5}, kCFStringEncodingUTF8, 0, -1, 5, "a\xC3\xA9\xF0\x9D\x84\x9Ez"},
        {"utf8", {0, 5}, kCFStringEncodingUTF8, 0, 16, 5, "a\xC3\xA9\xF0\x9D\x84\x9Ez"},
        {"stops before a character that does not fit", {0, 5}, kCFStringEncodingUTF8, 0, 4, 2, "a\xC3\xA9"},
        {"range reaching outside", {1, 100}, kCFStringEncodingUTF8, 0, 16, 4, "\xC3\xA9\xF0\x9D\x84\x9Ez"},
        {"half a pair ends it", {3, 2}, kCFStringEncodingUTF8, 0, 16, 0, ""},
        {"half a pair as loss byte", {3, 2}, kCFStringEncodingUTF8, '?', 16, 2, "?z"},
        {"latin-1 stops at the pair", {0, 5}, kCFStringEncodingISOLatin1, 0, 16, 2, "a\xE9"},
        {"latin-1 loses the pair as one character", {0, 5}, kCFStringEncodingISOLatin1, '?', 16, 5, "a\xE9?z"},
        {"ascii with loss byte", {0, 5}, kCFStringEncodingASCII, '?', 16, 5, "a??z"},
        {"unknown encoding", {0, 5}, 0x1234, '?', 16, 0, ""},
        {"empty range", {2, 0}, kCFStringEncodingUTF8, 0, 16, 0, ""},
    };
    for (const auto& c : cases) {
        UInt8 buffer[16];
        // 0xEE occurs in none of the expected results, so finding it right after the last reported
        // byte shows that the call stopped there. The longest result is eight bytes, which keeps
        // that check inside the buffer.
        std::memset(buffer, 0xEE, sizeof buffer);
        // No count can be -7, so the call must have set it, also when the answer is 0.
        CFIndex used = -7;
        const CFIndex converted = CFStringGetBytes(s, c.range, c.encoding, c.lossByte, false,
                                                   c.capacity < 0 ? nullptr : buffer, c.capacity, &used);
        EXPECT_EQ(converted, c.converted) << c.what;
        EXPECT_EQ(used, CFIndex(c.bytes.size())) << c.what;
        if (c.capacity >= 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), std::size_t(used)), c.bytes) << c.what;
            EXPECT_EQ(buffer[used], 0xEE) << c.what << ": wrote past the bytes it reported";
        }
    }
    CFIndex used = -7;
    // A null string converts nothing, but the used count is still set to 0.
    EXPECT_EQ(CFStringGetBytes(nullptr, CFRangeMake(0, 5), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 0);
    EXPECT_EQ(used, 0);
    CFRelease(s);
}

// Two uses of the same literal give the same pointer. The two releases have no retain to match
// them and would destroy an ordinary string, yet the constant can still be read afterwards.
TEST(String, ConstantsAreSharedAndNeverFreed)
{
    CFStringRef a = CFSTR("MIDI Callback");
    EXPECT_EQ(a, CFSTR("MIDI Callback"));
    CFRelease(a);
    CFRelease(a);
    EXPECT_EQ(quorvel::toStdString(CFSTR("MIDI Callback")), "MIDI Callback");
}

// Follows the reference counts through storing, replacing and freeing. A new object has a count of
// 1 and each container that holds it adds one, so a count of 2 means the test and one container.
TEST(Containers, HoldOneReferenceToEachKeyAndValue)
{
    CFStringRef key = quorvel::createCFString("key");
    CFStringRef first = quorvel::createCFString("first");
    CFStringRef second = quorvel::createCFString("second");
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);

    CFDictionarySetValue(dict, key, first);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(first), 2);
    CFDictionarySetValue(dict, key, second);  // replacing releases the old value
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    CFDictionaryAddValue(dict, key, first);  // present: no change
    EXPECT_EQ(CFDictionaryGetValue(dict, key), second);

    CFStringRef equalKey = quorvel::createCFString("key");
    EXPECT_EQ(CFDictionaryGetValue(dict, equalKey), second);  // found by value, not identity

    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, dict);
    EXPECT_EQ(CFGetRetainCount(dict), 2);
    // The array's reference keeps the dictionary alive after this, so it is the array's release
    // that sets off the chain.
    CFRelease(dict);
    CFRelease(array);  // frees the dictionary, which releases key and value
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(second), 1);

    CFRelease(equalKey);
    CFRelease(key);
    CFRelease(first);
    CFRelease(second);
}

TEST(Containers, ImmutableOnesIgnoreChangesAndNullsAreRefused)
{
    const void* keys[] = {CFSTR("a")};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef fixed =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The cast only satisfies the compiler; the object itself knows that it is immutable, and the
    // count stays at 1.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(fixed), CFSTR("b"), kCFBooleanFalse);
    EXPECT_EQ(CFDictionaryGetCount(fixed), 1);

    // One null among the values makes the whole creation fail; the array is not built without it.
    const void* withNull[] = {CFSTR("x"), nullptr};
    EXPECT_EQ(CFArrayCreate(nullptr, withNull, 2, &kCFTypeArrayCallBacks), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(nullptr, 0), nullptr);

    // The copy starts out equal to its source but is independent and mutable, so the same call
    // that fixed ignored changes this one.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, fixed);
    EXPECT_TRUE(CFEqual(copy, fixed));
    CFDictionarySetValue(copy, CFSTR("b"), kCFBooleanFalse);
    EXPECT_FALSE(CFEqual(copy, fixed));
    CFRelease(copy);
    CFRelease(fixed);
}

// An integer 3 and a real 3.0 are equal, and therefore have to share a hash, yet each still
// remembers which kind it was created as.
TEST(Number, ComparesByValueAcrossKinds)
{
    const SInt32 three = 3;
    const Float64 threeReal = 3.0;
    CFNumberRef a = CFNumberCreate(nullptr, kCFNumberSInt32Type, &three);
    CFNumberRef b = CFNumberCreate(nullptr, kCFNumberFloat64Type, &threeReal);
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFNumberIsFloatType(a));
    EXPECT_TRUE(CFNumberIsFloatType(b));
    CFRelease(a);
    CFRelease(b);
}

// A false result means that the value changed on the way, not that nothing was written: the output
// still receives the nearest value the type allows.
TEST(Number, ReportsLossyConversions)
{
    const Float64 fraction = -1.75;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &fraction);
    SInt32 whole = 0;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &whole));
    EXPECT_EQ(whole, -1);  // toward zero
    Float32 single = 0;
    // -1.75 is exact in single precision, so this narrowing loses nothing and reports success.
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat32Type, &single));
    EXPECT_EQ(single, -1.75f);
    CFRelease(n);

    const SInt64 big = 300;
    CFNumberRef m = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    SInt8 small = 0;
    EXPECT_FALSE(CFNumberGetValue(m, kCFNumberSInt8Type, &small));
    // 300 is held at the largest SInt8; keeping only its low eight bits would have given 44.
    EXPECT_EQ(small, 127);
    CFRelease(m);

    const Float32 tenth = 0.1f;
    CFNumberRef t = CFNumberCreate(nullptr, kCFNumberFloat32Type, &tenth);
    Float32 back = 0;
    EXPECT_TRUE(CFNumberGetValue(t, kCFNumberFloat32Type, &back));
    EXPECT_EQ(back, tenth);
    CFRelease(t);
}

// The data ends up as 1 2 3 4 1 2. Asking for ten bytes from offset 4 gives only the two that
// exist and leaves the rest of the output alone.
TEST(Data, CopiesRangesOnlyInsideTheBytes)
{
    const UInt8 bytes[] = {1, 2, 3, 4};
    // The capacity of 0 sets no limit here, as the six bytes appended below show.
    CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(d, bytes, 4);
    CFDataAppendBytes(d, bytes, 2);
    ASSERT_EQ(CFDataGetLength(d), 6);

    UInt8 out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    CFDataGetBytes(d, CFRangeMake(4, 10), out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 9);  // nothing written past the data's end

    // The copy is immutable, so appending four bytes leaves its length at 6 and it still equals
    // its source.
    CFDataRef fixed = CFDataCreateCopy(nullptr, d);
    CFDataAppendBytes(const_cast<CFMutableDataRef>(fixed), bytes, 4);
    EXPECT_EQ(CFDataGetLength(fixed), 6);
    EXPECT_TRUE(CFEqual(fixed, d));
    CFRelease(fixed);
    CFRelease(d);
}

TEST(URL, HoldsAnAbsoluteNormalisedPath)
{
    // A relative path is resolved against the current directory and its ".." is folded away, while
    // the space stays a space in the path and becomes %20 only in the URL's text.
    CFURLRef relative = quorvel::createFileURL("sounds/../sounds/a b.wav");
    const std::string expected = (std::filesystem::current_path() / "sounds/a b.wav").string();
    EXPECT_EQ(quorvel::pathOf(relative), expected);
    EXPECT_EQ(quorvel::toStdString(CFURLGetString(relative)).substr(0, 7), "file://");
    EXPECT_NE(quorvel::toStdString(CFURLGetString(relative)).find("a%20b.wav"), std::string::npos);

    CFStringRef last = CFURLCopyLastPathComponent(relative);
    EXPECT_EQ(quorvel::toStdString(last), "a b.wav");
    CFRelease(last);

    // Four bytes cannot hold the absolute path, and the call has to say so instead of giving a
    // shortened one.
    UInt8 small[4];
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(relative, true, small, sizeof small));
    CFRelease(relative);

    // The closing slash is dropped from the path. That a URL means a directory is kept apart from
    // it, which is why the child below reports a directory although its path ends without a slash.
    CFURLRef dir = quorvel::createFileURL("/tmp/x/", true);
    EXPECT_EQ(quorvel::pathOf(dir), "/tmp/x");
    CFURLRef child = CFURLCreateCopyAppendingPathComponent(nullptr, dir, CFSTR("y.bundle"), true);
    EXPECT_EQ(quorvel::pathOf(child), "/tmp/x/y.bundle");
    EXPECT_TRUE(CFURLHasDirectoryPath(child));
    CFRelease(child);
    CFRelease(dir);

    // Paths are bytes: one that is not UTF-8, and one longer than any first guess at
    // its size, come back as they went in.
    for (const std::string& path : {std::string("/tmp/caf\xE9.wav"), "/tmp/" + std::string(5000, 'n')}) {
        CFURLRef url = quorvel::createFileURL(path);
        EXPECT_EQ(quorvel::pathOf(url), path);
        CFRelease(url);
    }
    // An empty path has no URL, and asking a null URL for its path gives an empty string.
    EXPECT_EQ(quorvel::createFileURL(""), nullptr);
    EXPECT_EQ(quorvel::pathOf(nullptr), "");
}

}
