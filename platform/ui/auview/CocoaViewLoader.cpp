/*
 * Gets from an audio unit instance to its editor view in two stages. createCocoaViewFactory asks
 * the unit for its Cocoa view property, loads the bundle named there and calls the bundle's
 * exported create function with the class name. openCocoaView runs that stage first and then asks
 * the resulting factory for the view. The first step that fails ends the work with a null result.
 */
#include "platform/ui/auview/CocoaViewLoader.h"

#include "platform/au/AudioComponent.h"
#include "platform/cf/CFBundle.h"

namespace quorvel::ui {

namespace {

// Releases the two references of a Cocoa view answer.
struct CocoaViewInfoHolder {
    // Starts zeroed, so the destructor and the null checks see which references the property
    // request really filled in.
    AudioUnitCocoaViewInfo info{};
    // The caller of this property owns both references, so they are released here on every way out
    // of the function, early returns included.
    ~CocoaViewInfoHolder()
    {
        if (info.mCocoaAUViewBundleLocation != nullptr)
            CFRelease(info.mCocoaAUViewBundleLocation);
        if (info.mCocoaAUViewClass[0] != nullptr)
            CFRelease(info.mCocoaAUViewClass[0]);
    }
};

} // namespace

std::unique_ptr<AUCocoaUIBase> createCocoaViewFactory(AudioUnit unit, std::string& error)
{
    CocoaViewInfoHolder holder;
    UInt32 size = sizeof holder.info;
    const OSStatus status =
        AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &holder.info, &size);
    if (status != noErr) {
        error = "the instrument has no editor (its Cocoa view request answered " + std::to_string(status) + ")";
        return nullptr;
    }
    if (holder.info.mCocoaAUViewBundleLocation == nullptr || holder.info.mCocoaAUViewClass[0] == nullptr) {
        error = "the instrument names no editor bundle (is it installed inside the instrument's Resources?)";
        return nullptr;
    }
    const std::string className = toStdString(holder.info.mCocoaAUViewClass[0]);
    const std::string path = pathOf(holder.info.mCocoaAUViewBundleLocation);
    // On success the bundle stays loaded, because the factory and its view run code that lives in
    // it.
    CFBundleRef bundle = BundleLoader::open(path, &error);
    if (bundle == nullptr)
        return nullptr;
    if (!BundleLoader::load(bundle, &error))
        return nullptr;
    auto create = reinterpret_cast<AUCocoaUICreateFunction>(
        CFBundleGetFunctionPointerForName(bundle, CFStringMakeConstantString(kAUCocoaUICreateSymbol)));
    if (create == nullptr) {
        error = path + ": the editor bundle exports no " + kAUCocoaUICreateSymbol;
        return nullptr;
    }
    std::unique_ptr<AUCocoaUIBase> factory(create(className.c_str()));
    if (!factory)
        error = path + ": the editor bundle has no view factory named '" + className + "'";
    return factory;
}

std::unique_ptr<View> openCocoaView(AudioUnit unit, Size preferredSize, std::string& error)
{
    // The factory is destroyed when this function returns, so the view it made has to work without
    // it.
    std::unique_ptr<AUCocoaUIBase> factory = createCocoaViewFactory(unit, error);
    if (!factory)
        return nullptr;
    std::unique_ptr<View> view = factory->uiViewForAudioUnit(unit, preferredSize);
    if (!view)
        error = "the editor '" + factory->description() + "' could not make its view (see the log above)";
    return view;
}

} // namespace quorvel::ui
