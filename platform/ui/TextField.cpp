/*
 * Holds a string with its look and paints both on request. The setters store a value and mark the
 * whole view for redrawing; drawRect later reads what is stored and paints background, border and
 * text in that order, so the text ends on top.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/BezierPath.h"

namespace quorvel::ui {

namespace {
// Room between the frame and the text, as text fields usually leave.
constexpr double kInset = 2.0;
}

TextField::TextField(const Rect& frame) : View(frame) {}

void TextField::setStringValue(std::string value)
{
    // An equal string causes no redraw; the other setters mark the field even when nothing
    // changes.
    if (value == value_)
        return;
    value_ = std::move(value);
    setNeedsDisplay(true);
}

void TextField::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay(true);
}

void TextField::setTextColor(Color colour)
{
    textColor_ = colour;
    setNeedsDisplay(true);
}

void TextField::setDrawsBackground(bool draws)
{
    drawsBackground_ = draws;
    setNeedsDisplay(true);
}

void TextField::setBackgroundColor(Color colour)
{
    backgroundColor_ = colour;
    setNeedsDisplay(true);
}

void TextField::setAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void TextField::setBordered(bool bordered)
{
    bordered_ = bordered;
    setNeedsDisplay(true);
}

void TextField::drawRect(const Rect&, GraphicsContext& context)
{
    const Rect b = bounds();
    if (drawsBackground_)
        context.fillRect(b, backgroundColor_, CompositingOperation::SourceOver);
    if (bordered_) {
        // The half-unit inset keeps a line one unit wide wholly inside the bounds.
        BezierPath border = BezierPath::rect(Rect{b.minX() + 0.5, b.minY() + 0.5, b.width() - 1.0, b.height() - 1.0});
        context.stroke(border, Color::deviceRGB(0.5, 0.5, 0.5, 1.0));
    }
    // The text keeps its inset with or without a border: bounds of 100 by 22 leave 96 by 18.
    const Rect textArea{b.minX() + kInset, b.minY() + kInset, b.width() - 2 * kInset, b.height() - 2 * kInset};
    context.drawText(value_, textArea, font_, textColor_, alignment_);
}

}
