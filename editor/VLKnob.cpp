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
// Shift moves a tenth as far, for fine adjustment.
constexpr double kFineFactor = 0.1;

double clampToRange(double v)
{
    // Written so that a value that is not a number (one set from outside) also lands
    // inside the range.
    if (!(v > 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}
}

VLKnob::~VLKnob() = default;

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
    endWheelGesture();
    dragging_ = false;
    oldMouseLocation = currentMouseLocation = event.screenLocation();
    if (event.clickCount() == 2)
        ui::NotificationCenter::defaultCenter().postNotificationName(kknobValueResetToDefaultNotification, this);
}

void VLKnob::mouseDragged(const ui::MouseEvent& event)
{
    dragging_ = true;
    oldMouseLocation = currentMouseLocation;
    currentMouseLocation = event.screenLocation();
    // Without a strip there is no frame count to scale the travel by: the value stays.
    // Each step moves from where the value is, so pressing or letting go of Shift in
    // the middle of a drag changes the pace, never the place.
    if (numKnobFrames > 0.0) {
        const double fine = (event.modifierFlags() & ui::kShiftKeyMask) != 0 ? kFineFactor : 1.0;
        knobValue = clampToRange(knobValue + (currentMouseLocation.y - oldMouseLocation.y) / numKnobFrames * fine);
    }
    drawKnob();
    setNeedsDisplay(true);
    ui::NotificationCenter::defaultCenter().postNotificationName(kknobValueChangedNotification, this);
}

void VLKnob::mouseUp(const ui::MouseEvent&)
{
    dragging_ = false;
    ui::NotificationCenter::defaultCenter().postNotificationName(kknobMovementEndedNotification, this);
}

// A wheel moves the strip a frame per notch; a touchpad a frame per point, as a drag
// does. The turns of one burst are one gesture: value changes as they come, and the
// movement ends when the touchpad is let go or the wheel has rested a moment.
void VLKnob::scrollWheel(const ui::ScrollWheelEvent& event)
{
    using Phase = ui::ScrollWheelEvent::Phase;
    if (event.phase() == Phase::ended) {
        endWheelGesture();
        return;
    }
    const double frames = event.hasPreciseScrollingDeltas() ? event.scrollingDeltaY() : event.deltaY();
    if (frames == 0.0 || numKnobFrames <= 1.0)
        return;
    const double fine = (event.modifierFlags() & ui::kShiftKeyMask) != 0 ? kFineFactor : 1.0;
    knobValue = clampToRange(knobValue + frames / (numKnobFrames - 1.0) * fine);
    drawKnob();
    setNeedsDisplay(true);
    ui::NotificationCenter::defaultCenter().postNotificationName(kknobValueChangedNotification, this);
    wheelGestureOpen_ = true;
    wheelRest_.startOnce(kWheelGestureRest, [this] { endWheelGesture(); });
}

void VLKnob::endWheelGesture()
{
    wheelRest_.stop();
    if (!wheelGestureOpen_)
        return;
    wheelGestureOpen_ = false;
    ui::NotificationCenter::defaultCenter().postNotificationName(kknobMovementEndedNotification, this);
}

}
