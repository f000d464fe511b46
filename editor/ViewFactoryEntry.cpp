// The editor bundle's one export: hosts ask it for a factory by the class name the
// instrument's Cocoa view answer gives.

#include "editor/Quorvel_ViewFactory.h"

#include <cstring>

namespace {
// An address inside this bundle's shared object, to find the bundle by.
int gAnchor;
} // namespace

extern "C" __attribute__((visibility("default"))) quorvel::ui::AUCocoaUIBase*
AUCocoaUICreateViewFactory(const char* className)
{
    if (className == nullptr || std::strcmp(className, "Quorvel_ViewFactory") != 0)
        return nullptr;
    CFBundleRef bundle = CFBundleGetBundleContainingAddress(&gAnchor);
    if (bundle == nullptr)
        return nullptr;
    return new Quorvel_ViewFactory(bundle);
}
