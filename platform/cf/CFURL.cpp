#include "platform/cf/CFURL.h"

#include "platform/cf/CFObject.h"

#include <cstring>
#include <filesystem>
#include <functional>

namespace quorvel::cf {

class URL final : public Object {
public:
    URL(std::string path, bool isDirectory)
        : Object(kCFTypeIDURL, false), path_(std::move(path)), directory_(isDirectory)
    {
        std::string text = "file://";
        static const char* hex = "0123456789ABCDEF";
        // Works byte by byte and unsigned, so that c >> 4 stays within 0 to 15 for bytes above
        // 127. A space (0x20) becomes "%20", and a two-byte UTF-8 letter C3 A9 becomes "%C3%A9".
        for (unsigned char c : path_) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
            if (plain) {
                text.push_back(char(c));
            } else {
                text.push_back('%');
                text.push_back(hex[c >> 4]);
                text.push_back(hex[c & 15]);
            }
        }
        if (directory_ && path_ != "/")
            text.push_back('/');
        string_ = createCFString(text);
    }
    ~URL() override { CFRelease(string_); }

    const std::string& path() const { return path_; }
    bool isDirectory() const { return directory_; }
    CFStringRef string() const { return string_; }

    bool equals(const Object& other) const override
    {
        const auto& o = static_cast<const URL&>(other);
        return path_ == o.path_ && directory_ == o.directory_;
    }
    // Leaves out the directory flag: equal URLs still hash alike, and two that differ only in the
    // flag merely collide.
    CFHashCode hash() const override { return std::hash<std::string>{}(path_); }

private:
    std::string path_;
    bool directory_;
    CFStringRef string_ = nullptr;
};

}

using quorvel::cf::URL;

namespace {

const URL* asURL(CFURLRef u) { return quorvel::cf::objectAs<URL>(u, kCFTypeIDURL); }

// Absolute, with "." and ".." folded and no trailing slash (except the root).
std::string normalise(std::string_view path)
{
    std::filesystem::path p{std::string(path)};
    if (p.is_relative()) {
        std::error_code ignored;
        p = std::filesystem::current_path(ignored) / p;
    }
    // Folding is purely textual and follows no symbolic links: "/a/link/../b" becomes "/a/b"
    // wherever link points.
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}

CFTypeID CFURLGetTypeID() { return kCFTypeIDURL; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, Boolean isDirectory)
{
    const std::string text = quorvel::toStdString(path);
    if (text.empty())
        return nullptr;
    return new URL(normalise(text), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                                 Boolean isDirectory)
{
    if (bytes == nullptr || length <= 0)
        return nullptr;
    std::string_view text(reinterpret_cast<const char*>(bytes), std::size_t(length));
    // The length may count a terminator or unused buffer space, so the path ends at the first zero
    // byte.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.empty())
        return nullptr;
    return new URL(normalise(text), isDirectory);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory)
{
    const auto* u = asURL(url);
    if (u == nullptr)
        return nullptr;
    const std::string part = quorvel::toStdString(component);
    // A ".." in the component is folded too: "../x" appended to "/a/b" gives "/a/x". An empty
    // component leaves the path as it was.
    const std::string joined = u->path() == "/" ? "/" + part : u->path() + "/" + part;
    return new URL(normalise(joined), isDirectory);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle)
{
    const auto* u = asURL(url);
    return u == nullptr ? nullptr : quorvel::createCFString(u->path());
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLength)
{
    const auto* u = asURL(url);
    // The extra byte is the terminator: a path of 4 bytes needs a maxLength of at least 5.
    if (u == nullptr || buffer == nullptr || maxLength <= 0 || CFIndex(u->path().size()) + 1 > maxLength)
        return false;
    std::memcpy(buffer, u->path().c_str(), u->path().size() + 1);
    return true;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
{
    const auto* u = asURL(url);
    if (u == nullptr)
        return nullptr;
    const auto slash = u->path().rfind('/');
    // For "/a/b.txt" the last slash is at 2 and the answer is "b.txt". The root would give an
    // empty name, so it answers "/" instead.
    return quorvel::createCFString(u->path() == "/" ? "/" : u->path().substr(slash + 1));
}

CFStringRef CFURLGetString(CFURLRef url)
{
    const auto* u = asURL(url);
    return u == nullptr ? nullptr : u->string();
}

Boolean CFURLHasDirectoryPath(CFURLRef url)
{
    const auto* u = asURL(url);
    return u != nullptr && u->isDirectory();
}
