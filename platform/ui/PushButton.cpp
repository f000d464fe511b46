/*
 * Draws a titled button and turns a press released over it into a call of its action. mouseDown
 * highlights the button, mouseDragged keeps the highlight in step with whether the pointer is over
 * it, and mouseUp clears it and clicks if the pointer is still inside. A disabled button ignores
 * all three.
 */
#include "platform/ui/PushButton.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace quorvel::ui {

PushButton::PushButton(const Rect& frame, std::string title) : View(frame), title_(std::move(title)) {}

void PushButton::setTitle(std::string title)
{
    title_ = std::move(title);
    setNeedsDisplay(true);
}

void PushButton::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay(true);
}

void PushButton::setEnabled(bool enabled)
{
    enabled_ = enabled;
    setNeedsDisplay(true);
}

void PushButton::performClick()
{
    if (enabled_ && action_) {
        // The copy keeps the running callable alive if the action replaces itself through
        // setAction.
        const Action action = action_;
        action(*this);
    }
}

bool PushButton::containsWindowPoint(Point pointInWindow) const
{
    return bounds().contains(convertPointFromView(pointInWindow, nullptr));
}

void PushButton::mouseDown(const MouseEvent&)
{
    if (!enabled_)
        return;
    highlighted_ = true;
    setNeedsDisplay(true);
}

void PushButton::mouseDragged(const MouseEvent& event)
{
    if (!enabled_)
        return;
    const bool inside = containsWindowPoint(event.locationInWindow());
    // Repaints only when the pointer crosses the button's edge, not on every drag event.
    if (inside != highlighted_) {
        highlighted_ = inside;
        setNeedsDisplay(true);
    }
}

void PushButton::mouseUp(const MouseEvent& event)
{
    if (!enabled_)
        return;
    highlighted_ = false;
    setNeedsDisplay(true);
    // Released outside the button: the press is cancelled.
    if (containsWindowPoint(event.locationInWindow()))
        performClick();
}

void PushButton::drawRect(const Rect&, GraphicsContext& context)
{
    const Rect b = bounds();
    // With bounds of 100 by 24 at the origin, the face is 98 by 22 at (1, 1) and the edge 97 by 21
    // at (1.5, 1.5); the edge's corner radius shrinks by the same half unit.
    const Rect face{b.minX() + 1.0, b.minY() + 1.0, b.width() - 2.0, b.height() - 2.0};
    const double shade = highlighted_ ? 0.72 : 0.93;
    context.fill(BezierPath::roundedRect(face, 5.0, 5.0), Color::deviceRGB(shade, shade, shade, 1.0));
    BezierPath edge = BezierPath::roundedRect(Rect{face.minX() + 0.5, face.minY() + 0.5, face.width() - 1.0, face.height() - 1.0}, 4.5, 4.5);
    context.stroke(edge, Color::deviceRGB(0.45, 0.45, 0.45, 1.0));
    // A 10-point font gives a strip 13 high, centred on the middle of the face.
    const double textHeight = font_.pointSize() * 1.3;
    const Rect textArea{face.minX(), face.midY() - textHeight * 0.5, face.width(), textHeight};
    const Color ink = enabled_ ? Color::black() : Color::deviceRGB(0.55, 0.55, 0.55, 1.0);
    context.drawText(title_, textArea, font_, ink, TextAlignment::Center);
}

}
