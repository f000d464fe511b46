#pragma once

// Bundles: a directory "Name.component" or "Name.bundle" holding
//
//   Contents/Info.plist     registration (CFBundleIdentifier, CFBundleExecutable, ...)
//   Contents/<executable>   the shared object, named by CFBundleExecutable
//   Contents/Resources/     images, view descriptions, nested bundles
//
// A bundle object is made once per directory and kept for the life of the process,
// so lent references (the "Get" functions) stay valid. Every bundle that was opened,
// or found through an address inside its shared object, can be found again by its
// identifier.

#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFURL.h"

#include <string>

namespace quorvel::cf {
class Bundle;
}

using CFBundleRef = quorvel::cf::Bundle*;

extern "C" {

CFTypeID CFBundleGetTypeID();  // CT

// Opens the bundle of a directory (the same object again for a directory already
// opened); null when the directory does not exist or its Info.plist is malformed. // CT
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// A bundle opened earlier with this identifier; lent, null when none. // CT
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
// The bundle whose shared object holds the address (a function or object of that
// shared object), opened if needed; lent, null when the address is not inside a
// bundle's shared object. // CT
CFBundleRef CFBundleGetBundleContainingAddress(const void* address);

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);  // CT: lent, null when none
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);  // CT: lent, never null for a bundle
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);  // CT: lent

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);              // CT
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);  // CT
// Null when the Info.plist names no executable. // CT
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// Resources/[subDirectory/]name[.type] when it exists (file or directory); null
// otherwise. A null or empty type means the name is taken as it stands. // CT
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subDirectory);
// The path of an image resource by name: the name as it stands if such a file exists
// in Resources/, otherwise the name with the first of tiff, tif, png, jpg, jpeg, gif,
// bmp that exists. Null when none does. // CT
CFStringRef CFBundleCopyPathForImageResource(CFBundleRef bundle, CFStringRef name);

// Loads the shared object (once; it stays loaded). // CT
Boolean CFBundleLoadExecutable(CFBundleRef bundle);
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);  // CT
// An exported symbol of the loaded shared object; null when not loaded or absent. // CT
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name);

} // extern "C"

namespace quorvel {

// The same operations with reasons for the registry and hosts.
class BundleLoader {
public:
    // Opens a bundle directory; null with a reason naming the bundle on failure. // CT
    static CFBundleRef open(const std::string& path, std::string* error);
    // Loads its shared object; false with a reason (the loader's message) on failure. // CT
    static bool load(CFBundleRef bundle, std::string* error);
    // The bundle directory's path (empty for null); compiled into the caller. // CT
    static std::string path(CFBundleRef bundle)
    {
        CFURLRef url = CFBundleCopyBundleURL(bundle);
        std::string text = pathOf(url);
        CFRelease(url);
        return text;
    }
};

}
