#pragma once

// What a view draws with inside drawRect. Coordinates are the view's own (its bounds:
// points, origin bottom-left, y up); the toolkit sets the context up for each view and
// clips it to the view. A context is only ever made by the toolkit.

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

#include <string>

namespace quorvel::ui {

enum class TextAlignment { Left, Center, Right };

class GraphicsContext {
public:
    struct Impl;
    explicit GraphicsContext(Impl& impl) : impl_(impl) {}
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // Fills the path (non-zero winding) with the colour, source-over. // CT
    void fill(const BezierPath& path, const Color& colour);
    // Strokes the path with its line width. // CT
    void stroke(const BezierPath& path, const Color& colour);
    // Fills the rectangle with the colour under the compositing operation: copy
    // replaces what is below, source-over blends onto it. // CT
    void fillRect(const Rect& rect, const Color& colour, CompositingOperation operation = CompositingOperation::SourceOver);
    // See Image::drawInRect. // CT
    void drawImage(const Image& image, const Rect& inRect, const Rect& fromRect, CompositingOperation operation,
                   double fraction);
    // Draws text inside the rectangle from its top edge down, broken into lines at
    // every line break and wherever a line is wider than the rectangle. // CT
    void drawText(const std::string& text, const Rect& inRect, const Font& font, const Color& colour,
                  TextAlignment alignment = TextAlignment::Left);

    // Nested state: what translate and clipToRect change is undone by restore. // CT
    void saveGState();
    void restoreGState();
    void translate(double dx, double dy);
    void clipToRect(const Rect& rect);

    // Device pixels per point of what is being drawn (2 on a 200 % screen). // CT
    double backingScaleFactor() const;

    Impl& impl() { return impl_; }

private:
    Impl& impl_;
};

}
