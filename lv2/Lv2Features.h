#pragma once

// Looking up a host feature by URI, for the plug-in and its UI.

#include <lv2/core/lv2.h>

#include <cstring>

namespace quorvel::lv2 {

// The feature's data, or null when the host does not offer it.
inline const void* findFeature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

} // namespace quorvel::lv2
