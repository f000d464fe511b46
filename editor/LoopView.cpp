/*
 * Turns a horizontal drag into a loop region and shows it as a band. The mouse handlers move two
 * edges in points, mouse-up posts the notification, and the getters turn the edges into ordered
 * frame indexes. The sample length must be set first, because the conversions in both directions
 * depend on it.
 */
#include "editor/LoopView.h"

#include "editor/EditorNotifications.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace quorvel::editor {

LoopView::LoopView(const ui::Rect& frame) : View(frame), index1Pix(frame.minX()) {}

std::uint32_t LoopView::frameAt(double edge) const
{
    // Half the float count is the frame count: with audioLength 88200, edge 525 gives 525 / 1050 *
    // 44100 = frame 22050. The cast drops any fraction.
    return static_cast<std::uint32_t>(edge / kScaleWidth * (audioLength * 0.5));
}

// A drag to the left leaves the moving edge below the anchor, so the smaller edge is the start.
// Equal edges, as after a click without a drag, mean the whole sample: 0 here, the frame count in
// getStopAudioIndex.
std::uint32_t LoopView::getStartAudioIndex() const
{
    if (index2Pix > index1Pix)
        return frameAt(index1Pix);
    if (index1Pix > index2Pix)
        return frameAt(index2Pix);
    return 0;
}

std::uint32_t LoopView::getStopAudioIndex() const
{
    if (index2Pix > index1Pix)
        return frameAt(index2Pix);
    if (index1Pix > index2Pix)
        return frameAt(index1Pix);
    return static_cast<std::uint32_t>(audioLength * 0.5);
}

void LoopView::resetLoopBounds()
{
    index1Pix = 0.0;
    index2Pix = kScaleWidth;
}

void LoopView::setLoopIndexLow(std::uint32_t index)
{
    if (audioLength == 0)
        return;
    index1Pix = static_cast<float>(index) / (static_cast<float>(audioLength) * 0.5) * kScaleWidth;
}

void LoopView::setLoopIndexHigh(std::uint32_t index)
{
    if (audioLength == 0)
        return;
    index2Pix = static_cast<float>(index) / (static_cast<float>(audioLength) * 0.5f) * static_cast<float>(kScaleWidth);
}

// The moving edge is rounded because setLoopIndexHigh computes it in float and may miss 1050 by a
// fraction; 1049.6 still counts as the end.
bool LoopView::isWholeRange() const { return index1Pix == 0.0 && std::lround(index2Pix) == std::lround(kScaleWidth); }

void LoopView::drawRect(const ui::Rect& rect, ui::GraphicsContext& context)
{
    viewRect = rect;
    const double alpha = isWholeRange() ? 0.0 : 0.2;
    const ui::Rect band{std::min(index1Pix, index2Pix), 0.0, std::fabs(index2Pix - index1Pix), rect.height()};
    context.fillRect(band, ui::Color::deviceRGB(0.89, 0.88, 0.88, alpha), ui::CompositingOperation::SourceOver);
}

void LoopView::mouseDown(const ui::MouseEvent& event)
{
    if (!canSelectArea)
        return;
    currentMouseLocation = convertPointFromView(event.locationInWindow(), nullptr);
    index1Pix = index2Pix = currentMouseLocation.x;
    setNeedsDisplay(true);
}

void LoopView::mouseDragged(const ui::MouseEvent& event)
{
    if (!canSelectArea)
        return;
    oldMouseLocation = currentMouseLocation;
    currentMouseLocation = convertPointFromView(event.locationInWindow(), nullptr);
    index2Pix += currentMouseLocation.x - oldMouseLocation.x;
    index1Pix = std::clamp(index1Pix, 0.0, kScaleWidth);
    index2Pix = std::clamp(index2Pix, 0.0, kScaleWidth);
    setNeedsDisplay(true);
}

void LoopView::mouseUp(const ui::MouseEvent&)
{
    if (canSelectArea)
        ui::NotificationCenter::defaultCenter().postNotificationName(kSelectedAreaChangedNotification, this);
    setNeedsDisplay(true);
}

}
