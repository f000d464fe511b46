#pragma once

// The protocol of an instrument's editor factory, and how an editor bundle hands one
// out. A host asks the instrument for its Cocoa view (kAudioUnitProperty_CocoaUI: the
// editor bundle's location and the factory's class name), loads that bundle, asks it
// for a factory of that class and asks the factory for a view bound to the instance.
//
// An editor bundle exports one C function, kAUCocoaUICreateSymbol, that makes a new
// factory of a class it knows by name, or answers null. The host owns the factory and
// the views it hands out; the bundle's code stays loaded for the life of the process.

#include "platform/au/AudioUnitTypes.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace quorvel::ui {

class AUCocoaUIBase {
public:
    virtual ~AUCocoaUIBase() = default;

    virtual unsigned interfaceVersion() const = 0;
    // The editor's name as hosts list it.
    virtual std::string description() const = 0;
    // A new view bound to the instance, or null when the editor cannot be made. The
    // preferred size is a hint. // CT
    virtual std::unique_ptr<View> uiViewForAudioUnit(AudioUnit unit, Size preferredSize) = 0;
};

} // namespace quorvel::ui

// Exported by an editor bundle: a new factory of the named class, or null.
using AUCocoaUICreateFunction = quorvel::ui::AUCocoaUIBase* (*)(const char* className);
inline constexpr const char* kAUCocoaUICreateSymbol = "AUCocoaUICreateViewFactory";
