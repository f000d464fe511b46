/*
 * Draws a push button with two images looked up once, at construction, so the main view's resource
 * bundle must be set before the button is created, or it keeps the toolkit's look for good.
 */
#include "editor/LoadButton.h"

#include "editor/FaceLayout.h"
#include "editor/Quorvel_UIView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ViewClassRegistry.h"

namespace ui = quorvel::ui;

namespace {
std::shared_ptr<ui::Image> faceImage(const char* name)
{
    CFBundleRef bundle = Quorvel_UIView::resourceBundle();
    if (bundle == nullptr)
        return nullptr;
    CFStringRef path = CFBundleCopyPathForImageResource(bundle, CFStringMakeConstantString(name));
    if (path == nullptr)
        return nullptr;
    auto image = ui::Image::fromFile(quorvel::toStdString(path));
    CFRelease(path);
    return image;
}
} // namespace

LoadButton::LoadButton(const ui::Rect& frame)
    : ui::PushButton(frame), up_(faceImage(quorvel::face::kLoadButtonImage)),
      down_(faceImage(quorvel::face::kLoadButtonPressedImage))
{
}

void LoadButton::registerViewClass()
{
    ui::ViewClassRegistry::shared().registerClass(
        "LoadButton", [](const ui::Rect& frame) { return std::make_unique<LoadButton>(frame); });
}

void LoadButton::drawRect(const ui::Rect& rect, ui::GraphicsContext& context)
{
    // Without a pressed image the normal one stays up while the button is held.
    const auto& image = isHighlighted() && down_ ? down_ : up_;
    if (!image) {
        // Without the face's images the toolkit's own button still works.
        ui::PushButton::drawRect(rect, context);
        return;
    }
    // Fills the bounds, not the rectangle being redrawn, so a partial redraw does not squeeze the
    // image.
    image->drawInRect(context, bounds(), ui::Rect{}, ui::CompositingOperation::SourceOver, 1.0);
}
