/*
 * Opens bundle directories, finds them again and loads their shared objects. Opening goes through
 * openBundle, which turns the path into one canonical form and keeps a single Bundle per directory
 * in a process-wide table. Two kinds of lock are used: the table's mutex covers lookup and
 * insertion, while each bundle's own mutex covers loading its shared object. A symbol can be
 * looked up only after a successful load, since lookups never load by themselves.
 */
#include "platform/cf/CFBundle.h"

#include "platform/cf/CFObject.h"
#include "platform/cf/PropertyList.h"

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace quorvel::cf {

// Bundles are owned by the process-wide table and never freed, so lent references
// stay valid; retain and release do nothing.
class Bundle final : public Object {
public:
    // Takes over the caller's reference to info and never releases it. That keeps identifier_
    // valid, which is only lent by the dictionary.
    Bundle(std::string path, CFDictionaryRef info) : Object(kCFTypeIDBundle, true), path_(std::move(path)), info_(info)
    {
        const void* identifier = CFDictionaryGetValue(info_, CFSTR("CFBundleIdentifier"));
        // CFGetTypeID answers 0 for null, so a missing key and a value that is not a string both
        // leave the identifier null.
        identifier_ = CFGetTypeID(identifier) == kCFTypeIDString ? static_cast<CFStringRef>(identifier) : nullptr;
        const void* executable = CFDictionaryGetValue(info_, CFSTR("CFBundleExecutable"));
        if (CFGetTypeID(executable) == kCFTypeIDString) {
            const std::string name = toStdString(static_cast<CFStringRef>(executable));
            // With path "/p/A.component" and name "A" this gives "/p/A.component/Contents/A".
            // Without a name the path stays empty, which the rest of the code reads as "no
            // executable".
            if (!name.empty())
                executablePath_ = (fs::path(path_) / "Contents" / name).string();
        }
    }

    const std::string& path() const { return path_; }
    const std::string& executablePath() const { return executablePath_; }
    CFDictionaryRef info() const { return info_; }
    CFStringRef identifier() const { return identifier_; }

    std::mutex& loadMutex() { return loadMutex_; }
    // Readers do not take loadMutex_; the acquire here pairs with the release in setHandle, so a
    // thread that sees the handle also sees what the loading thread did before storing it.
    void* handle() const { return handle_.load(std::memory_order_acquire); }
    void setHandle(void* handle) { handle_.store(handle, std::memory_order_release); }

    // Identity is enough because the table holds one object per canonical path.
    bool equals(const Object& other) const override { return this == &other; }
    CFHashCode hash() const override { return std::hash<std::string>{}(path_); }

private:
    std::string path_;
    std::string executablePath_;
    CFDictionaryRef info_;
    CFStringRef identifier_ = nullptr;
    std::mutex loadMutex_;
    std::atomic<void*> handle_{nullptr};
};

}

using quorvel::cf::Bundle;

namespace {

// The mutex guards the list only. A bundle's paths, dictionary and identifier are set in its
// constructor and do not change, so they are read without it.
struct BundleTable {
    std::mutex mutex;
    std::vector<Bundle*> bundles;
};

BundleTable& table()
{
    static auto* t = new BundleTable;  // lives for the whole process, like the bundles
    return *t;
}

std::string canonical(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    std::string text = p.string();
    // Makes "/a/B.bundle/" and "/a/B.bundle" the same table key; the size test keeps a lone "/"
    // from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

Bundle* openBundle(const std::string& requested, std::string* error)
{
    const std::string path = canonical(requested);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        if (error != nullptr)
            *error = requested + ": no such bundle directory";
        return nullptr;
    }
    auto& t = table();
    // Held from the search to the insertion, so two threads opening the same directory cannot both
    // create a bundle for it.
    std::lock_guard<std::mutex> lock(t.mutex);
    for (Bundle* b : t.bundles)
        if (b->path() == path)
            return b;
    const std::string infoPath = (fs::path(path) / "Contents" / "Info.plist").string();
    CFDictionaryRef info = nullptr;
    if (fs::exists(infoPath, ec)) {
        std::string reason;
        CFPropertyListRef tree = quorvel::PropertyList::readFile(infoPath, &reason);
        if (tree == nullptr || CFGetTypeID(tree) != kCFTypeIDDictionary) {
            if (error != nullptr)
                *error = tree == nullptr ? reason : infoPath + ": the top level is not a dictionary";
            // Serves both failures, since releasing null does nothing. The bundle is not added to
            // the table, so a later open reads the file again.
            CFRelease(tree);
            return nullptr;
        }
        info = static_cast<CFDictionaryRef>(tree);
    } else {
        // A directory without an Info.plist still opens, with an empty dictionary. Its info is
        // therefore never null, but it has no identifier and no executable to load.
        info = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    }
    auto* bundle = new Bundle(path, info);
    t.bundles.push_back(bundle);
    return bundle;
}

Bundle* asBundle(CFBundleRef b)
{
    return b != nullptr && CFGetTypeID(b) == kCFTypeIDBundle ? b : nullptr;
}

CFURLRef existingURL(const fs::path& p)
{
    std::error_code ec;
    if (!fs::exists(p, ec))
        return nullptr;
    return quorvel::createFileURL(p.string(), fs::is_directory(p, ec));
}

}

CFTypeID CFBundleGetTypeID() { return kCFTypeIDBundle; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    const std::string path = quorvel::pathOf(bundleURL);
    return path.empty() ? nullptr : openBundle(path, nullptr);
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    if (identifier == nullptr)
        return nullptr;
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A bundle without an identifier is passed over because null never equals an object. If
    // several share an identifier, the one opened first is answered.
    for (Bundle* b : t.bundles)
        if (CFEqual(b->identifier(), identifier))
            return b;
    return nullptr;
}

CFBundleRef CFBundleGetBundleContainingAddress(const void* address)
{
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // Both sides of the comparison below are made canonical, so a path reached through a symbolic
    // link still matches.
    const std::string object = canonical(info.dli_fname);
    {
        // The block ends the lock before openBundle is called further down; openBundle takes the
        // same mutex, which is not recursive.
        auto& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (Bundle* b : t.bundles)
            if (!b->executablePath().empty() && canonical(b->executablePath()) == object)
                return b;
    }
    // Not opened yet: the shared object sits in <bundle>/Contents/.
    const fs::path contents = fs::path(object).parent_path();
    // For "/p/Foo.component/Contents/Foo" the parent is "Contents" and its parent
    // "/p/Foo.component", whose extension is accepted below.
    if (contents.filename() != "Contents")
        return nullptr;
    const fs::path bundleDir = contents.parent_path();
    const std::string extension = bundleDir.extension().string();
    if (extension != ".component" && extension != ".bundle")
        return nullptr;
    Bundle* bundle = openBundle(bundleDir.string(), nullptr);
    // Another shared object lying in the same Contents directory is not the one the Info.plist
    // names, so it gets null. The bundle opened on the way stays in the table.
    if (bundle == nullptr || bundle->executablePath().empty() || canonical(bundle->executablePath()) != object)
        return nullptr;
    return bundle;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    auto* b = asBundle(bundle);
    return b == nullptr ? nullptr : b->identifier();
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    auto* b = asBundle(bundle);
    return b == nullptr ? nullptr : b->info();
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    auto* b = asBundle(bundle);
    return b == nullptr ? nullptr : quorvel::createFileURL(b->path(), true);
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
{
    auto* b = asBundle(bundle);
    return b == nullptr ? nullptr : quorvel::createFileURL((fs::path(b->path()) / "Contents" / "Resources").string(), true);
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
{
    auto* b = asBundle(bundle);
    return b == nullptr || b->executablePath().empty() ? nullptr : quorvel::createFileURL(b->executablePath(), false);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDirectory)
{
    auto* b = asBundle(bundle);
    const std::string fileName = quorvel::toStdString(name);
    // The name must be a single path component; a folder below Resources is given through
    // subDirectory.
    if (b == nullptr || fileName.empty() || fileName.find('/') != std::string::npos)
        return nullptr;
    fs::path p = fs::path(b->path()) / "Contents" / "Resources";
    const std::string sub = quorvel::toStdString(subDirectory);
    if (!sub.empty())
        p /= sub;
    const std::string extension = quorvel::toStdString(type);
    // "icon" with type "png" becomes "icon.png"; with an empty type it stays "icon".
    p /= extension.empty() ? fileName : fileName + "." + extension;
    return existingURL(p);
}

CFStringRef CFBundleCopyPathForImageResource(CFBundleRef bundle, CFStringRef name)
{
    auto* b = asBundle(bundle);
    const std::string fileName = quorvel::toStdString(name);
    if (b == nullptr || fileName.empty() || fileName.find('/') != std::string::npos)
        return nullptr;
    const fs::path resources = fs::path(b->path()) / "Contents" / "Resources";
    std::error_code ec;
    // Only regular files count here, whereas CFBundleCopyResourceURL also answers directories.
    if (fs::is_regular_file(resources / fileName, ec))
        return quorvel::createCFString((resources / fileName).string());
    // The order sets the precedence: if both "logo.png" and "logo.jpg" exist, "logo" finds the
    // png.
    for (const char* extension : {"tiff", "tif", "png", "jpg", "jpeg", "gif", "bmp"}) {
        const fs::path candidate = resources / (fileName + "." + extension);
        if (fs::is_regular_file(candidate, ec))
            return quorvel::createCFString(candidate.string());
    }
    return nullptr;
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) { return quorvel::BundleLoader::load(bundle, nullptr); }

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    auto* b = asBundle(bundle);
    return b != nullptr && b->handle() != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name)
{
    auto* b = asBundle(bundle);
    const std::string symbol = quorvel::toStdString(name);
    // Nothing is loaded on demand, so callers must load the bundle first.
    if (b == nullptr || b->handle() == nullptr || symbol.empty())
        return nullptr;
    return ::dlsym(b->handle(), symbol.c_str());
}

namespace quorvel {

CFBundleRef BundleLoader::open(const std::string& path, std::string* error) { return openBundle(path, error); }

bool BundleLoader::load(CFBundleRef bundle, std::string* error)
{
    auto* b = asBundle(bundle);
    if (b == nullptr) {
        if (error != nullptr)
            *error = "not a bundle";
        return false;
    }
    // A second thread loading the same bundle waits here and then finds the handle set. The
    // table's mutex is not held during dlopen, so initialisers in the shared object can still look
    // up bundles.
    std::lock_guard<std::mutex> lock(b->loadMutex());
    if (b->handle() != nullptr)
        return true;
    if (b->executablePath().empty()) {
        if (error != nullptr)
            *error = b->path() + ": Info.plist names no CFBundleExecutable";
        return false;
    }
    // Shared objects stay loaded: objects they made may outlive any one user.
    void* handle = ::dlopen(b->executablePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            // Kept in a variable because dlerror clears its message once it has been read; a
            // second call would answer null.
            const char* reason = ::dlerror();
            *error = b->path() + ": cannot load " + b->executablePath() + ": " + (reason ? reason : "unknown error");
        }
        return false;
    }
    // Stored only after success, so a failed load leaves the bundle unloaded and can be tried
    // again.
    b->setHandle(handle);
    return true;
}

}
