/*
 * Keeps a short list of file paths in memory and mirrors it to a property list. Loading replaces
 * the list in memory; adding or removing changes it first and then rewrites the whole file, so a
 * failed write leaves memory ahead of the disk.
 */
#include "host/quorvel/RecentStates.h"

#include "platform/cf/CFArray.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"

#include <algorithm>

namespace quorvel {

RecentStates::RecentStates(std::string file) : file_(std::move(file)) {}

void RecentStates::load()
{
    paths_.clear();
    CFPropertyListRef list = PropertyList::readFile(file_, nullptr);
    if (list == nullptr)
        return;
    if (CFGetTypeID(list) == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(list);
        for (CFIndex i = 0; i < CFArrayGetCount(array) && paths_.size() < kLimit; ++i) {
            const CFTypeRef value = CFArrayGetValueAtIndex(array, i);
            if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
                continue;
            // Checked against what was already taken, so the earlier, newer place of a repeated
            // path wins.
            std::string path = toStdString(static_cast<CFStringRef>(value));
            if (!path.empty() && std::find(paths_.begin(), paths_.end(), path) == paths_.end())
                paths_.push_back(std::move(path));
        }
    }
    CFRelease(list);
}

bool RecentStates::add(const std::string& path)
{
    // With a, b, c listed, adding c gives c, a, b; a ninth distinct path pushes out the last one.
    std::erase(paths_, path);
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > kLimit)
        paths_.resize(kLimit);
    return save();
}

bool RecentStates::remove(const std::string& path)
{
    std::erase(paths_, path);
    return save();
}

bool RecentStates::save()
{
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, CFIndex(paths_.size()), &kCFTypeArrayCallBacks);
    for (const std::string& path : paths_) {
        if (CFStringRef string = createCFString(path)) {
            CFArrayAppendValue(array, string);
            // The array's callbacks retain the string, so this reference must be given up here.
            CFRelease(string);
        }
    }
    const bool written = PropertyList::writeFile(file_, array, &error_);
    CFRelease(array);
    return written;
}

} // namespace quorvel
