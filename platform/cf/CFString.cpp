/*
 * Holds each string in two forms, UTF-16 for lengths, indexes and comparison, and UTF-8 for
 * handing out C strings cheaply. Input bytes go through decode to UTF-16, then makeString derives
 * the UTF-8 form and builds the object; text with an unpaired surrogate is refused there, so every
 * String has both forms. Output goes through encode, which converts whole strings or fails, or
 * through CFStringGetBytes, which can convert part of a string and substitute characters. Strings
 * do not change after construction, and only the constant table needs a lock.
 */
#include "platform/cf/CFString.h"

#include "platform/cf/CFObject.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace quorvel::cf {

class String final : public Object {
public:
    // Both arguments must spell the same text; this is not checked, and makeString guarantees it
    // by deriving one from the other.
    String(std::u16string utf16, std::string utf8, bool immortal)
        : Object(kCFTypeIDString, immortal), utf16_(std::move(utf16)), utf8_(std::move(utf8))
    {
        // Reads the member utf8_, since the parameter utf8 has already been moved from.
        ascii_ = std::all_of(utf8_.begin(), utf8_.end(), [](char c) { return UInt8(c) < 0x80; });
    }

    const std::u16string& utf16() const { return utf16_; }
    const std::string& utf8() const { return utf8_; }
    bool ascii() const { return ascii_; }

    // Compares code units without any normalisation, so a precomposed accented letter differs from
    // the same letter followed by a combining accent.
    bool equals(const Object& other) const override { return utf16_ == static_cast<const String&>(other).utf16_; }
    CFHashCode hash() const override { return std::hash<std::u16string>{}(utf16_); }

private:
    std::u16string utf16_;
    std::string utf8_;
    bool ascii_;
};

}

using quorvel::cf::String;

namespace {

const String* asString(CFStringRef s) { return quorvel::cf::objectAs<String>(s, kCFTypeIDString); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u16string> decodeUtf8(const UInt8* bytes, std::size_t length)
{
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 needs bytes, so this one reservation is enough.
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        UInt8 b = bytes[i];
        char32_t cp;
        std::size_t extra;
        // The lead byte gives the top bits and the number of continuation bytes. For E2 82 AC, cp
        // starts as 2, becomes 0x82 after the second byte and 0x20AC after the third.
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of input
        // is refused before it is read.
        if (i + extra >= length && extra > 0)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            UInt8 c = bytes[i + k];
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by extra, this is the smallest code point that really needs that many
        // continuation bytes. C0 80 decodes to 0, which is below 0x80, so it is refused as
        // overlong.
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600, whose top bits
            // 0x3D give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += extra + 1;
    }
    return out;
}

// Writes one code point as UTF-8; answers the number of bytes (1 to 4).
std::size_t putUtf8(char32_t cp, UInt8* out)
{
    // The code point is not checked here: callers must keep out surrogates and values above
    // 0x10FFFF, and out must have room for four bytes.
    if (cp < 0x80) {
        out[0] = UInt8(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = UInt8(0xC0 | (cp >> 6));
        out[1] = UInt8(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = UInt8(0xE0 | (cp >> 12));
        out[1] = UInt8(0x80 | ((cp >> 6) & 0x3F));
        out[2] = UInt8(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = UInt8(0xF0 | (cp >> 18));
    out[1] = UInt8(0x80 | ((cp >> 12) & 0x3F));
    out[2] = UInt8(0x80 | ((cp >> 6) & 0x3F));
    out[3] = UInt8(0x80 | (cp & 0x3F));
    return 4;
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Fails on a surrogate without its partner, since UTF-8 has no valid form for one.
std::optional<std::string> encodeUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (isHighSurrogate(cp)) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1]))
                return std::nullopt;
            // Reverses the split in decodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The low half is then skipped so that it is not taken for a stray one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (isLowSurrogate(cp)) {
            return std::nullopt;
        }
        UInt8 bytes[4];
        // putUtf8 fills the array while the arguments are evaluated, so append already sees the
        // finished bytes.
        out.append(reinterpret_cast<const char*>(bytes), putUtf8(cp, bytes));
    }
    return out;
}

// Answers null for unpaired surrogates. Otherwise the new object starts with one reference, which
// belongs to the caller.
CFStringRef makeString(std::u16string utf16, bool immortal = false)
{
    auto utf8 = encodeUtf8(utf16);
    if (!utf8)
        return nullptr;
    return new String(std::move(utf16), std::move(*utf8), immortal);
}

std::optional<std::u16string> decode(const UInt8* bytes, std::size_t length, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        return decodeUtf8(bytes, length);
    case kCFStringEncodingASCII: {
        std::u16string out;
        for (std::size_t i = 0; i < length; ++i) {
            // One byte outside ASCII refuses the whole input; no partial text is returned.
            if (bytes[i] >= 0x80)
                return std::nullopt;
            out.push_back(char16_t(bytes[i]));
        }
        return out;
    }
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman:
        return std::u16string(bytes, bytes + length);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> encode(const String& s, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        return s.utf8();
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman: {
        const char16_t limit = encoding == kCFStringEncodingASCII ? 0x80 : 0x100;
        std::string out;
        // Surrogates lie above either limit, so characters beyond U+FFFF fail here without their
        // pairs being joined.
        for (char16_t c : s.utf16()) {
            if (c >= limit)
                return std::nullopt;
            out.push_back(char(c));
        }
        return out;
    }
    default:
        return std::nullopt;
    }
}

}

CFTypeID CFStringGetTypeID() { return kCFTypeIDString; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cString, CFStringEncoding encoding)
{
    if (cString == nullptr)
        return nullptr;
    // The text ends at the first zero byte; text containing U+0000 has to come in through
    // CFStringCreateWithBytes.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(cString), CFIndex(std::strlen(cString)),
                                   encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length, CFStringEncoding encoding,
                                    Boolean)
{
    // A null pointer is accepted with length zero and gives an empty string, provided the encoding
    // is known.
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    auto text = decode(bytes, std::size_t(length), encoding);
    return text ? makeString(std::move(*text)) : nullptr;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex length)
{
    if (length < 0 || (characters == nullptr && length > 0))
        return nullptr;
    return makeString(std::u16string(characters, characters + length));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string)
{
    // Strings cannot change, so another reference to the same object serves as a copy.
    return static_cast<CFStringRef>(CFRetain(string));
}

CFIndex CFStringGetLength(CFStringRef string)
{
    const auto* s = asString(string);
    // Counts UTF-16 units, not characters: U+1F600 counts as 2.
    return s == nullptr ? 0 : CFIndex(s->utf16().size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index)
{
    const auto* s = asString(string);
    // An index out of range answers 0, the same as a stored U+0000, so callers that care must
    // check the length.
    if (s == nullptr || index < 0 || std::size_t(index) >= s->utf16().size())
        return 0;
    return s->utf16()[std::size_t(index)];
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    const auto* s = asString(string);
    if (s == nullptr || buffer == nullptr || range.location < 0 || range.length <= 0)
        return;
    const auto size = CFIndex(s->utf16().size());
    // Clips the range to the string. Location 3 and length 5 on a 5-unit string copy units 3 and 4
    // to the start of the buffer; the rest of the buffer is left untouched.
    const CFIndex end = std::min(size, range.location + range.length);
    for (CFIndex i = range.location; i < end; ++i)
        buffer[i - range.location] = s->utf16()[std::size_t(i)];
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    // Set before anything can fail, so after a failure in a usable buffer the caller still has a
    // terminated, empty string.
    buffer[0] = '\0';
    const auto* s = asString(string);
    if (s == nullptr)
        return false;
    auto bytes = encode(*s, encoding);
    // The extra byte is for the terminator: "abc" needs a buffer of 4. Text that does not fit is
    // not truncated.
    if (!bytes || CFIndex(bytes->size()) + 1 > bufferSize)
        return false;
    std::memcpy(buffer, bytes->c_str(), bytes->size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding)
{
    const auto* s = asString(string);
    if (s == nullptr)
        return nullptr;
    // The pointer is lent from the string's own storage and lives no longer than the string. ASCII
    // text has the same bytes in UTF-8, so one buffer serves both encodings. A null answer means
    // the caller must use CFStringGetCString.
    if (encoding == kCFStringEncodingUTF8 || (encoding == kCFStringEncodingASCII && s->ascii()))
        return s->utf8().c_str();
    return nullptr;
}

// Answers the number of UTF-16 units converted, while usedBufLen receives the bytes. With a null
// buffer it only measures and ignores maxBufLen. A caller can resume at range.location plus the
// answer.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean,
                         UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    CFIndex used = 0;
    CFIndex converted = 0;
    const auto* s = asString(string);
    const bool known = encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII ||
                       encoding == kCFStringEncodingISOLatin1 || encoding == kCFStringEncodingMacRoman;
    if (s != nullptr && known && range.location >= 0 && range.length > 0) {
        const std::u16string& text = s->utf16();
        const auto size = CFIndex(text.size());
        // Clipping the length against what remains, before adding, avoids overflow for huge
        // lengths. With size 5, location 2 and a huge length, end is 2 + 3 = 5.
        const CFIndex end = range.location >= size ? range.location
                                                   : range.location + std::min(range.length, size - range.location);
        const char32_t limit = encoding == kCFStringEncodingUTF8    ? 0x110000
                               : encoding == kCFStringEncodingASCII ? 0x80
                                                                    : 0x100;
        CFIndex i = range.location;
        while (i < end) {
            char32_t cp = text[std::size_t(i)];
            CFIndex units = 1;
            // Both halves must lie inside the range. A range that cuts a pair leaves a lone
            // surrogate, which is handled below as not convertible.
            if (isHighSurrogate(cp) && i + 1 < end && isLowSurrogate(text[std::size_t(i + 1)])) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(text[std::size_t(i + 1)]) - 0xDC00);
                units = 2;
            }
            UInt8 bytes[4];
            std::size_t count = 0;
            if (cp >= limit || isHighSurrogate(cp) || isLowSurrogate(cp)) {
                // Without a substitute byte, conversion stops before this character, and the
                // smaller answer tells the caller where.
                if (lossByte == 0)
                    break;
                // A whole pair becomes one substitute byte but still counts as two units. "A",
                // U+1F600, "B" to ASCII with '?' gives "A?B": 3 bytes used, 4 units converted.
                bytes[0] = lossByte;
                count = 1;
            } else if (encoding == kCFStringEncodingUTF8) {
                count = putUtf8(cp, bytes);
            } else {
                bytes[0] = UInt8(cp);
                count = 1;
            }
            if (buffer != nullptr) {
                // A character is written whole or not at all, so a full buffer never ends in the
                // middle of a UTF-8 sequence.
                if (CFIndex(count) > maxBufLen - used)
                    break;
                std::memcpy(buffer + used, bytes, count);
            }
            used += CFIndex(count);
            converted += units;
            i += units;
        }
    }
    if (usedBufLen != nullptr)
        *usedBufLen = used;
    return converted;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    // One unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two units.
    // The terminator is not included: 5 units give 15, so a C string buffer needs 16.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

// The same bytes give the same object on each call. The table keeps it, so the caller receives a
// lent reference.
CFStringRef CFStringMakeConstantString(const char* utf8)
{
    // Constants live for the whole process; the table is never destroyed so that
    // constants stay valid during static destruction too.
    static auto* table = new std::map<std::string, CFStringRef, std::less<>>;
    static std::mutex mutex;
    if (utf8 == nullptr)
        return nullptr;
    // Lookup and insertion share one lock, so two threads asking for the same new text cannot
    // create two constants.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = table->find(std::string_view(utf8));
    if (found != table->end())
        return found->second;
    auto text = decodeUtf8(reinterpret_cast<const UInt8*>(utf8), std::strlen(utf8));
    if (!text)
        return nullptr;
    // This cannot answer null, because decodeUtf8 lets through no unpaired surrogates. Invalid
    // input returned earlier and is not entered in the table.
    CFStringRef constant = makeString(std::move(*text), true);
    table->emplace(utf8, constant);
    return constant;
}
