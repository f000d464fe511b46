#include "editor/VLKnob.h"

#include "editor/EditorNotifications.h"
#include "editor/EditorResources.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NotificationCenter.h"

#include <cmath>

namespace quorvel::editor {

namespace {
// The default strip: 254 frames of 90 points.
constexpr ui::Size kDefaultStripSize{90.0, 22860.0};
}

VLKnob::VLKnob(const ui::Rect& frame) : View(frame) { loadStrip(editorImageResourcePath("quorKnob3.tiff"), true); }

VLKnob::VLKnob(const ui::Rect& frame, const std::string& stripPath) : View(frame) { loadStrip(stripPath, false); }

void VLKnob::loadStrip(const std::string& stripPath, bool forceDefaultSize)
{
    path = stripPath;
    image = ui::Image::fromFile(stripPath);
    if (!image)
        return;  // no side, no frame count: the knob draws nothing and drags keep its value
    if (forceDefaultSize)
        image->setSize(kDefaultStripSize);
    const ui::ImageRep& first = image->representations().front();
    knobDimensions = first.pixelsWide;
    numKnobFrames = static_cast<double>(first.pixelsHigh) / static_cast<double>(first.pixelsWide);
}

void VLKnob::setKnobValue(float value)
{
    const double v = value;
    if (v == knobValue)
        return;
    knobValue = v;
    drawKnob();
    setNeedsDisplay(true);
}

void VLKnob::drawRect(const ui::Rect& rect, ui::GraphicsContext& context)
{
    if (!image)
        return;
    const double side = knobDimensions;
    const double n = numKnobFrames;
    const double stripHeight = image->size().height;
    const double k = std::floor((n - 1.0) * knobValue);
    currentImRect = ui::Rect{0.0, stripHeight - side - k * side, side, side};
    image->drawInRect(context, rect, currentImRect, ui::CompositingOperation::SourceOver, 1.0);
}

void VLKnob::mouseDown(const ui::MouseEvent& event)
{
    oldMouseLocation = currentMouseLocation = event.screenLocation();
    if (event.clickCount() == 2)
        ui::NotificationCenter::defaultCenter().postNotificationName(kknobValueResetToDefaultNotification, this);
}

void VLKnob::mouseDragged(const ui::MouseEvent& event)
{
    oldMouseLocation = currentMouseLocation;
    currentMouseLocation = event.screenLocation();
    // Without a strip there is no frame count to scale the travel by: the value stays.
    if (numKnobFrames > 0.0) {
        double v = knobValue + (currentMouseLocation.y - oldMouseLocation.y) / numKnobFrames;
        // Written so that a value that is not a number (one set from outside) also
        // lands inside the range.
        if (!(v > 0.0))
            v = 0.0;
        else if (v > 1.0)
            v = 1.0;
        knobValue = v;
    }
    drawKnob();
    setNeedsDisplay(true);
    ui::NotificationCenter::defaultCenter().postNotificationName(kknobValueChangedNotification, this);
}

void VLKnob::mouseUp(const ui::MouseEvent&)
{
    ui::NotificationCenter::defaultCenter().postNotificationName(kknobMovementEndedNotification, this);
}

}
