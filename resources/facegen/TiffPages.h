#pragma once

// Writes an image as a TIFF of two pages: the picture at its logical size (one pixel
// per point) and the same picture drawn at twice the resolution, which the view toolkit
// shows on high-density screens. The pages carry 72 and 144 pixels per inch so that any
// TIFF viewer sees them as one picture at two densities.

#include <QImage>
#include <QString>

#include <functional>

class QPainter;

namespace facegen {

// Draws the picture in points into a painter already scaled for the page.
using Artwork = std::function<void(QPainter&)>;

// Renders `art` at 1x and 2x into a transparent canvas of width x height points.
QImage renderPage(int width, int height, int scale, const Artwork& art);

// Writes both pages; false with a message on stderr naming the file when it fails.
bool writeTwoPageTiff(const QString& path, const QImage& page1x, const QImage& page2x);

// Renders and writes in one go.
bool writeArtwork(const QString& path, int width, int height, const Artwork& art);

} // namespace facegen
