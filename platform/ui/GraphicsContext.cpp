/*
 * Draws paths, rectangles, images and text through Qt's QPainter, from coordinates whose y grows
 * upward. The mapping to the device is kept in toDevice, apart from the painter's own transform,
 * and is applied in two ways. Paths are drawn with toDevice set on the painter, while rectangles,
 * images and text have their rectangle mapped first and are painted without it, which keeps
 * pictures and letters upright when toDevice flips y. The painter's state and the stack of saved
 * transforms must move together, so calls to saveGState and restoreGState have to be paired.
 */
#include "platform/ui/GraphicsContext.h"

#include "platform/ui/QtInternal.h"

#include <QPainterPath>
#include <QTextOption>

#include <cmath>

namespace quorvel::ui {

namespace {

QColor toQColor(const Color& c)
{
    QColor q;
    // Clamping keeps every component in QColor's plain range: 1.3 is drawn as 1.0 and -0.2 as 0.0.
    q.setRgbF(static_cast<float>(std::clamp(c.red, 0.0, 1.0)), static_cast<float>(std::clamp(c.green, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.blue, 0.0, 1.0)), static_cast<float>(std::clamp(c.alpha, 0.0, 1.0)));
    return q;
}

QPainterPath toQPath(const BezierPath& path)
{
    QPainterPath q;
    // QPainterPath starts with the odd-even rule, under which a shape nested in another of the
    // same direction would become a hole.
    q.setFillRule(Qt::WindingFill);
    for (const auto& e : path.elements()) {
        switch (e.type) {
        case BezierPath::ElementType::MoveTo:
            q.moveTo(e.points[0].x, e.points[0].y);
            break;
        case BezierPath::ElementType::LineTo:
            q.lineTo(e.points[0].x, e.points[0].y);
            break;
        case BezierPath::ElementType::CurveTo:
            q.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case BezierPath::ElementType::ClosePath:
            q.closeSubpath();
            break;
        }
    }
    return q;
}

QPainter::CompositionMode toQtMode(CompositingOperation operation)
{
    switch (operation) {
    case CompositingOperation::Clear:
        return QPainter::CompositionMode_Clear;
    case CompositingOperation::Copy:
        return QPainter::CompositionMode_Source;
    case CompositingOperation::SourceOver:
        break;
    }
    return QPainter::CompositionMode_SourceOver;
}

// Paints in the view's coordinates for the length of one call.
class ViewTransform {
public:
    explicit ViewTransform(GraphicsContext::Impl& impl) : painter_(impl.painter)
    {
        painter_.save();
        // This replaces the painter's transform instead of adding to it, so toDevice must already
        // hold the whole mapping.
        painter_.setTransform(impl.toDevice);
    }
    ~ViewTransform() { painter_.restore(); }
    ViewTransform(const ViewTransform&) = delete;
    ViewTransform& operator=(const ViewTransform&) = delete;

private:
    QPainter& painter_;
};

}

void GraphicsContext::fill(const BezierPath& path, const Color& colour)
{
    ViewTransform transform(impl_);
    impl_.painter.setRenderHint(QPainter::Antialiasing, true);
    impl_.painter.fillPath(toQPath(path), toQColor(colour));
}

void GraphicsContext::stroke(const BezierPath& path, const Color& colour)
{
    ViewTransform transform(impl_);
    impl_.painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(toQColor(colour));
    // The transform applies to the pen too, so the width is in the path's own units; Qt draws a
    // width of 0 as a one-pixel line.
    pen.setWidthF(path.lineWidth());
    impl_.painter.strokePath(toQPath(path), pen);
}

void GraphicsContext::fillRect(const Rect& rect, const Color& colour, CompositingOperation operation)
{
    if (rect.isEmpty())
        return;
    impl_.painter.save();
    impl_.painter.setCompositionMode(toQtMode(operation));
    // mapRect gives a rectangle of positive size even when toDevice flips y.
    impl_.painter.fillRect(impl_.toDevice.mapRect(toQRect(rect)), toQColor(colour));
    impl_.painter.restore();
}

void GraphicsContext::drawImage(const Image& image, const Rect& inRect, const Rect& fromRect,
                                CompositingOperation operation, double fraction)
{
    const Size size = image.size();
    if (!(size.width > 0.0) || !(size.height > 0.0) || inRect.isEmpty())
        return;
    Rect source = fromRect;
    // A source of zero width and height means the whole image, whatever its origin; if just one of
    // them is zero, the source is empty and nothing is drawn.
    if (source.size.width == 0.0 && source.size.height == 0.0)
        source = Rect{0.0, 0.0, size.width, size.height};
    if (source.isEmpty())
        return;

    // Only the part of the source inside the image draws, into the matching part of
    // the destination.
    const Rect inside = source.intersection(Rect{0.0, 0.0, size.width, size.height});
    if (inside.isEmpty())
        return;
    // The scale comes from the full source, not the clipped one. With a 10 wide image, a source
    // from -5 to 15 and a 40 wide destination, the factor is 2, and the image lands 10 from the
    // left edge, 20 wide.
    const double toDestX = inRect.width() / source.width();
    const double toDestY = inRect.height() / source.height();
    const Rect dest{inRect.minX() + (inside.minX() - source.minX()) * toDestX,
                    inRect.minY() + (inside.minY() - source.minY()) * toDestY, inside.width() * toDestX,
                    inside.height() * toDestY};

    const Image::Impl& pages = image.impl();
    // The double-size page is used from a scale of 1.5 upward; below that, or without such a page,
    // the first one is drawn.
    const bool useDouble = !pages.double_.isNull() && impl_.scale >= 1.5;
    const QImage& page = useDouble ? pages.double_ : pages.first;
    // Page pixels per unit of the image's size. For a 20 pixel page shown at size 10 the factor is
    // 2, so a part from y 2 to 6 starts at pixel row (10 - 6) * 2 = 8 and is 8 rows high.
    const double px = page.width() / size.width;
    const double py = page.height() / size.height;
    // Image rows run from the top; the source rectangle is measured from the bottom.
    const QRectF pixelSource(inside.minX() * px, (size.height - inside.maxY()) * py, inside.width() * px,
                             inside.height() * py);

    impl_.painter.save();
    impl_.painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    impl_.painter.setCompositionMode(toQtMode(operation));
    impl_.painter.setOpacity(std::clamp(fraction, 0.0, 1.0));
    impl_.painter.drawImage(impl_.toDevice.mapRect(toQRect(dest)), page, pixelSource);
    impl_.painter.restore();
}

void GraphicsContext::drawText(const std::string& text, const Rect& inRect, const Font& font, const Color& colour,
                               TextAlignment alignment)
{
    if (inRect.isEmpty() || text.empty())
        return;
    QFont qfont(toQString(font.resolvedFamily()));
    const int dpi = impl_.painter.device()->logicalDpiY();
    // Qt turns points into pixels by dpi / 72, and this cancels that: size 12 at 96 dpi is set as
    // 9, which comes out 12 pixels high.
    qfont.setPointSizeF(font.pointSize() * 72.0 / (dpi > 0 ? dpi : 72));
    impl_.painter.save();
    impl_.painter.setFont(qfont);
    impl_.painter.setPen(toQColor(colour));
    impl_.painter.setRenderHint(QPainter::TextAntialiasing, true);
    int flags = Qt::AlignTop | Qt::TextWordWrap;
    switch (alignment) {
    case TextAlignment::Left:
        flags |= Qt::AlignLeft;
        break;
    case TextAlignment::Center:
        flags |= Qt::AlignHCenter;
        break;
    case TextAlignment::Right:
        flags |= Qt::AlignRight;
        break;
    }
    impl_.painter.drawText(impl_.toDevice.mapRect(toQRect(inRect)), flags, toQString(text));
    impl_.painter.restore();
}

void GraphicsContext::saveGState()
{
    impl_.painter.save();
    // translate changes toDevice and not the painter, so painter.save alone could not undo it.
    impl_.saved.push_back(impl_.toDevice);
}

void GraphicsContext::restoreGState()
{
    // An unmatched restore does nothing, so it cannot pop a painter state that was saved outside
    // this pair.
    if (impl_.saved.empty())
        return;
    impl_.painter.restore();
    impl_.toDevice = impl_.saved.back();
    impl_.saved.pop_back();
}

// The offset is applied before the existing mapping, so it is in the view's units and a positive
// dy moves up.
void GraphicsContext::translate(double dx, double dy) { impl_.toDevice.translate(dx, dy); }

void GraphicsContext::clipToRect(const Rect& rect)
{
    // Intersecting means a clip can only shrink the drawn area; a wider one comes back through
    // restoreGState.
    impl_.painter.setClipRect(impl_.toDevice.mapRect(toQRect(rect)), Qt::IntersectClip);
}

double GraphicsContext::backingScaleFactor() const { return impl_.scale; }

void Image::drawInRect(GraphicsContext& context, const Rect& inRect, const Rect& fromRect,
                       CompositingOperation operation, double fraction) const
{
    context.drawImage(*this, inRect, fromRect, operation, fraction);
}

}
