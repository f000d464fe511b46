#pragma once

// Qt-side pieces shared by the toolkit's sources. Never included by a public header.

#include "platform/ui/Bitmap.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::ui {

inline QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string toStdString(const QString& text) { return text.toStdString(); }
inline QRectF toQRect(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
inline Rect fromQRect(const QRectF& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; }

QImage toQImage(const Bitmap& bitmap);
Bitmap fromQImage(const QImage& image);

// A transparent picture of `size` points at `scale` device pixels per point, painted by
// `paint` with the painter in logical (point) coordinates, y down; empty when the size
// rounds to no pixels.
Bitmap paintOffscreen(Size size, double scale, const std::function<void(QPainter&)>& paint);

struct Image::Impl {
    QImage first;   // the first page: logical pixel size
    QImage double_; // a page of twice that size, or null
};

struct GraphicsContext::Impl {
    QPainter& painter;
    QTransform toDevice;  // the view's coordinates to the painter's logical ones (y flipped)
    double scale;         // device pixels per point
    std::vector<QTransform> saved;
};

// Runs a piece of the toolkit's dispatch; whatever it throws is logged with the
// place's name and swallowed, so a failing handler never unwinds into Qt or a host.
void guarded(std::string_view where, const std::function<void()>& work);

// Draws the view and its subviews. superToDevice maps the superview's coordinates
// (for a content view: the window's) to the painter's; only what lies in
// deviceDirty is drawn.
void drawViewTree(QPainter& painter, View& view, const QTransform& superToDevice, const QRectF& deviceDirty,
                  double scale);

// Screen coordinates, y up, from Qt's global ones and back.
Point screenPointFromQt(const QPointF& global);
QPointF qtPointFromScreen(Point screen);

// The pointer position that MouseEvent::mouseLocation answers.
void setCurrentMouseLocation(Point screen);

}
