/*
 * Draws one of two images according to an integer state that mouse presses flip. setButtonValue
 * and mouseDown both write that state and request a redraw, and drawRect reads it; only mouseDown
 * posts a notification, so setting the state from code does not echo back to observers.
 */
#include "editor/VLButton.h"

#include "editor/EditorNotifications.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NotificationCenter.h"

namespace quorvel::editor {

VLButton::VLButton(const ui::Rect& frame) : View(frame) {}

void VLButton::getResourceWithAltenate(const std::string& defaultPath, const std::string& alternatePath)
{
    imDefault = ui::Image::fromFile(defaultPath);
    imAlternate = ui::Image::fromFile(alternatePath);
    // Cleared first so that a reload without a default image does not keep the earlier size.
    resourceWidth = 0;
    resourceHeight = 0;
    if (imDefault) {
        const ui::ImageRep& first = imDefault->representations().front();
        resourceWidth = static_cast<std::uint32_t>(first.pixelsWide);
        resourceHeight = static_cast<std::uint32_t>(first.pixelsHigh);
    }
    setNeedsDisplay(true);
}

void VLButton::setButtonValue(std::int32_t value)
{
    val = value;
    setNeedsDisplay(true);
}

void VLButton::drawRect(const ui::Rect& rect, ui::GraphicsContext& context)
{
    // A zero source rectangle (no default image) stands for the whole image.
    const ui::Rect source{0.0, 0.0, static_cast<double>(resourceWidth), static_cast<double>(resourceHeight)};
    // A state other than 0 or 1 draws nothing.
    const ui::Image* shown = val == 0 ? imDefault.get() : (val == 1 ? imAlternate.get() : nullptr);
    if (shown != nullptr)
        shown->drawInRect(context, rect, source, ui::CompositingOperation::SourceOver, 1.0);
}

void VLButton::mouseDown(const ui::MouseEvent&)
{
    // Any state but 1 becomes 1, so a press also brings an odd stored value back into range.
    val = val != 1 ? 1 : 0;
    setNeedsDisplay(true);
    // Posted after the flip, so an observer calling getButtonValue reads the new state.
    ui::NotificationCenter::defaultCenter().postNotificationName(kButtonValueChangeNotification, this);
}

void VLButton::mouseDragged(const ui::MouseEvent&) {}

}
