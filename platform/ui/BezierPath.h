#pragma once

// A path of straight and cubic segments in a view's coordinates, filled or stroked
// through a GraphicsContext. It is plain data: its elements can be read back, which
// is how tests check an outline point by point.

#include "platform/ui/Geometry.h"

#include <cstddef>
#include <vector>

namespace quorvel::ui {

class BezierPath {
public:
    enum class ElementType { MoveTo, LineTo, CurveTo, ClosePath };
    // MoveTo and LineTo use points[0]; CurveTo uses control points[0], [1] and the
    // end point [2]; ClosePath uses none.
    struct Element {
        ElementType type;
        Point points[3];
    };

    static BezierPath rect(const Rect& rect);
    static BezierPath oval(const Rect& rect);
    static BezierPath roundedRect(const Rect& rect, double radiusX, double radiusY);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    // Draws the last segment back to the start of the current subpath.
    void closePath();
    void appendRect(const Rect& rect);
    void appendOval(const Rect& rect);
    void appendRoundedRect(const Rect& rect, double radiusX, double radiusY);
    void removeAllPoints();

    void setLineWidth(double width) { lineWidth_ = width; }
    double lineWidth() const { return lineWidth_; }

    bool isEmpty() const { return elements_.empty(); }
    std::size_t elementCount() const { return elements_.size(); }
    const Element& elementAt(std::size_t index) const { return elements_.at(index); }
    const std::vector<Element>& elements() const { return elements_; }
    // The smallest rectangle holding every point, control points included.
    Rect bounds() const;
    // A copy with every point moved by (dx, dy).
    BezierPath translated(double dx, double dy) const;

private:
    std::vector<Element> elements_;
    double lineWidth_ = 1.0;
};

}
