#pragma once

// The editor's view factory, the class the instrument's Cocoa view answer names. A
// host makes one and asks it for a view: the factory loads the view description
// "QuorvelCocoaView" from the editor bundle (which creates the main view, lays out the
// face and hands the view to uiFreshlyLoadedView), binds the view to the instance and
// hands it over. Main thread only. // CT

#include "platform/cf/CFBundle.h"
#include "platform/ui/ViewClassRegistry.h"
#include "platform/ui/auview/AUCocoaUIBase.h"

#include <atomic>
#include <memory>
#include <string>

class Quorvel_UIView;

class Quorvel_ViewFactory : public quorvel::ui::AUCocoaUIBase, public quorvel::ui::ViewDescriptionOwner {
public:
    // `bundle` holds the view description and the images: the editor bundle itself.
    explicit Quorvel_ViewFactory(CFBundleRef bundle);

    unsigned interfaceVersion() const override { return 0; }
    std::string description() const override { return "V.M.K Quorvel"; }
    std::unique_ptr<quorvel::ui::View> uiViewForAudioUnit(AudioUnit unit, quorvel::ui::Size preferredSize) override;

    // The view being loaded, between the description's outlet and the hand-over.
    Quorvel_UIView* uiFreshlyLoadedView() const { return uiFreshlyLoadedView_.load(); }

    bool connectOutlet(std::string_view name, quorvel::ui::View& view) override;
    quorvel::ui::Action actionNamed(std::string_view) override { return {}; }

private:
    CFBundleRef bundle_;
    std::atomic<Quorvel_UIView*> uiFreshlyLoadedView_{nullptr};
};
