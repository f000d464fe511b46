/*
 * Builds the editor's view by loading a view description with this object as its owner. During the
 * load, connectOutlet records the main view in a pointer that does not own it. uiViewForAudioUnit
 * then looks for that same object among the loaded top-level views, takes ownership of it, binds
 * it to the audio unit and clears the pointer.
 */
#include "editor/Quorvel_ViewFactory.h"

#include "editor/LoadButton.h"
#include "editor/Quorvel_UIView.h"
#include "platform/ui/SystemLog.h"
#include "platform/ui/ViewDescriptionLoader.h"

namespace ui = quorvel::ui;

Quorvel_ViewFactory::Quorvel_ViewFactory(CFBundleRef bundle) : bundle_(bundle) {}

bool Quorvel_ViewFactory::connectOutlet(std::string_view name, ui::View& view)
{
    if (name != "uiFreshlyLoadedView")
        return false;
    // A view of another class casts to null, which clears the pointer and refuses the outlet.
    auto* main = dynamic_cast<Quorvel_UIView*>(&view);
    uiFreshlyLoadedView_.store(main);
    return main != nullptr;
}

std::unique_ptr<ui::View> Quorvel_ViewFactory::uiViewForAudioUnit(AudioUnit unit, ui::Size)
{
    Quorvel_UIView::registerViewClass();
    LoadButton::registerViewClass();
    Quorvel_UIView::setResourceBundle(bundle_);
    ui::LoadedViews loaded = ui::loadViewDescriptionNamed(bundle_, "QuorvelCocoaView", *this);

    std::unique_ptr<ui::View> view;
    for (auto& top : loaded.topLevelViews)
        if (top.get() == uiFreshlyLoadedView_.load())
            view = std::move(top);
    if (!loaded.ok() || !view) {
        ui::systemLog((bundle_ ? quorvel::BundleLoader::path(bundle_) : std::string("(no bundle)")) + "\n");
        ui::systemLog("Unable to load nib for view.");
        // A description that is there but wrong says why.
        if (!loaded.missing && !loaded.error.empty())
            ui::systemLog(loaded.error);
        // The loaded views are destroyed on return, so a pointer kept here would dangle.
        uiFreshlyLoadedView_.store(nullptr);
        return nullptr;
    }
    // The recorded pointer has the derived type that setAU needs; `view` holds the same object as
    // a plain View.
    uiFreshlyLoadedView_.load()->setAU(unit);
    uiFreshlyLoadedView_.store(nullptr);
    return view;
}
