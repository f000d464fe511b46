/*
 * Finds the image through the bundle that contains this very function's address, so the lookup
 * follows the editor's code wherever it is loaded and does not depend on the host process's main
 * bundle.
 */
#include "editor/EditorResources.h"

#include "platform/cf/CFBundle.h"
#include "platform/cf/CFString.h"

namespace quorvel::editor {

std::string editorImageResourcePath(const std::string& name)
{
    CFBundleRef bundle = CFBundleGetBundleContainingAddress(reinterpret_cast<const void*>(&editorImageResourcePath));
    if (bundle == nullptr)
        return {};
    CFStringRef cfName = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    CFStringRef found = CFBundleCopyPathForImageResource(bundle, cfName);
    CFRelease(cfName);
    if (found == nullptr)
        return {};
    std::string path = quorvel::toStdString(found);
    CFRelease(found);
    return path;
}

}
