#pragma once

// What a host does to show an instrument's editor: ask the instance for its Cocoa view,
// load the editor bundle it names, make the factory and ask it for a view. Every
// failure answers null with one line naming what was missing.
//
// Main thread only, with the toolkit's Application made. // CT

#include "platform/au/AudioUnitTypes.h"
#include "platform/ui/auview/AUCocoaUIBase.h"

#include <memory>
#include <string>

namespace quorvel::ui {

// The factory that the instance's Cocoa view answer names.
std::unique_ptr<AUCocoaUIBase> createCocoaViewFactory(AudioUnit unit, std::string& error);

// The factory's view for the instance: the editor, bound and ready to be put into a
// window.
std::unique_ptr<View> openCocoaView(AudioUnit unit, Size preferredSize, std::string& error);

} // namespace quorvel::ui
