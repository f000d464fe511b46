/*
 * Builds outlines as a flat list of elements, then measures or copies them. The static makers and
 * the append methods come down to moveTo, lineTo, curveTo and closePath, which add one element
 * each, so an appended shape becomes a new subpath after what the path already holds. Nothing is
 * checked or merged on the way in.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>

namespace quorvel::ui {

namespace {
// Control-point distance for a quarter circle drawn with one cubic segment.
constexpr double kKappa = 0.5522847498307936;
}

BezierPath BezierPath::rect(const Rect& r)
{
    BezierPath path;
    path.appendRect(r);
    return path;
}

BezierPath BezierPath::oval(const Rect& r)
{
    BezierPath path;
    path.appendOval(r);
    return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radiusX, double radiusY)
{
    BezierPath path;
    path.appendRoundedRect(r, radiusX, radiusY);
    return path;
}

void BezierPath::moveTo(Point p) { elements_.push_back(Element{ElementType::MoveTo, {p, {}, {}}}); }

void BezierPath::lineTo(Point p) { elements_.push_back(Element{ElementType::LineTo, {p, {}, {}}}); }

void BezierPath::curveTo(Point end, Point control1, Point control2)
{
    // The end point is the first parameter but is stored last, after both controls.
    elements_.push_back(Element{ElementType::CurveTo, {control1, control2, end}});
}

void BezierPath::closePath() { elements_.push_back(Element{ElementType::ClosePath, {}}); }

void BezierPath::appendRect(const Rect& r)
{
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closePath();
}

void BezierPath::appendOval(const Rect& r)
{
    const double cx = r.midX(), cy = r.midY();
    const double rx = r.width() * 0.5, ry = r.height() * 0.5;
    // Each quarter's controls lie this far along the tangents from its ends. A 2 by 2 rectangle at
    // the origin gives k = 0.5523, so the first curve runs from (2, 1) to (1, 2) with controls (2,
    // 1.5523) and (1.5523, 2).
    const double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    closePath();
}

void BezierPath::appendRoundedRect(const Rect& r, double radiusX, double radiusY)
{
    // Half the side is the limit, so opposite corners meet but never cross: a radius of 15 on a
    // width of 20 becomes 10.
    const double rx = std::clamp(radiusX, 0.0, r.width() * 0.5);
    const double ry = std::clamp(radiusY, 0.0, r.height() * 0.5);
    if (rx <= 0.0 || ry <= 0.0) {
        appendRect(r);
        return;
    }
    // Measured from the rectangle's corner, not from the arc's end, hence 1 - kKappa: a radius of
    // 10 puts the controls about 4.48 from the corner.
    const double kx = rx * (1.0 - kKappa), ky = ry * (1.0 - kKappa);
    moveTo({r.minX() + rx, r.minY()});
    lineTo({r.maxX() - rx, r.minY()});
    curveTo({r.maxX(), r.minY() + ry}, {r.maxX() - kx, r.minY()}, {r.maxX(), r.minY() + ky});
    lineTo({r.maxX(), r.maxY() - ry});
    curveTo({r.maxX() - rx, r.maxY()}, {r.maxX(), r.maxY() - ky}, {r.maxX() - kx, r.maxY()});
    lineTo({r.minX() + rx, r.maxY()});
    curveTo({r.minX(), r.maxY() - ry}, {r.minX() + kx, r.maxY()}, {r.minX(), r.maxY() - ky});
    lineTo({r.minX(), r.minY() + ry});
    curveTo({r.minX() + rx, r.minY()}, {r.minX(), r.minY() + ky}, {r.minX() + kx, r.minY()});
    closePath();
}

void BezierPath::removeAllPoints() { elements_.clear(); }

Rect BezierPath::bounds() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& e : elements_) {
        // Only the slots the element type uses count; the unused ones would pull the box towards
        // points that are not on the path.
        const int count = e.type == ElementType::CurveTo ? 3 : (e.type == ElementType::ClosePath ? 0 : 1);
        for (int i = 0; i < count; ++i) {
            const Point p = e.points[i];
            // The first point seeds all four limits, so the origin is not included by accident.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

BezierPath BezierPath::translated(double dx, double dy) const
{
    BezierPath moved = *this;
    for (auto& e : moved.elements_)
        for (auto& p : e.points) {
            p.x += dx;
            p.y += dy;
        }
    return moved;
}

}
