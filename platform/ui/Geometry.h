#pragma once

// Points, sizes and rectangles of the view toolkit. Coordinates are points with the
// origin at the bottom-left corner and y growing upward, in windows, views and on the
// screen alike; rectangles are x, y, width, height.

#include <algorithm>

namespace quorvel::ui {

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midX() const { return origin.x + size.width * 0.5; }
    constexpr double midY() const { return origin.y + size.height * 0.5; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }

    // No area: a rectangle that covers nothing (zero or negative width or height).
    constexpr bool isEmpty() const { return !(size.width > 0.0) || !(size.height > 0.0); }
    // The left and bottom edges belong to the rectangle, the right and top ones do
    // not, so neighbouring rectangles never both contain a point.
    constexpr bool contains(Point p) const
    {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool intersects(const Rect& other) const { return !intersection(other).isEmpty(); }
    // The common part; an empty rectangle at the origin when there is none.
    constexpr Rect intersection(const Rect& other) const
    {
        const double x0 = std::max(minX(), other.minX());
        const double y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX());
        const double y1 = std::min(maxY(), other.maxY());
        if (!(x1 > x0) || !(y1 > y0))
            return Rect{};
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle covering both; an empty one counts as nothing.
    constexpr Rect unionWith(const Rect& other) const
    {
        if (isEmpty())
            return other;
        if (other.isEmpty())
            return *this;
        const double x0 = std::min(minX(), other.minX());
        const double y0 = std::min(minY(), other.minY());
        const double x1 = std::max(maxX(), other.maxX());
        const double y1 = std::max(maxY(), other.maxY());
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }
    constexpr Rect offsetBy(double dx, double dy) const { return Rect{origin.x + dx, origin.y + dy, size.width, size.height}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}
