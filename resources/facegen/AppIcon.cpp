/*
 * Draws the application icon twice from one set of constants: as pixels through QPainter, and as
 * SVG text. writeAppIcon paints an image with paintIcon and saves it, then writes what svgText
 * builds; cloudOutline and polar supply both with the same geometry. Layout numbers without a
 * named constant, such as the stroke widths and the tile rectangle, are repeated in both drawings,
 * so a change to one needs the same change in the other.
 */
#include "AppIcon.h"

#include "Palette.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <vector>

namespace facegen {

namespace {

// The icon is drawn on a 256-unit square.
constexpr double kTile = 256.0;
constexpr double kKnobX = 128.0, kKnobY = 112.0;
constexpr double kArcRadius = 66.0, kArcWidth = 13.0, kBodyRadius = 46.0;
// Degrees counter-clockwise from 3 o'clock. The value 0.72 turns the pointer to 225 - 270 * 0.72 =
// 30.6 degrees, up and to the right.
constexpr double kArcStart = 225.0, kArcValue = 0.72;

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// The grain cloud: a mirrored envelope of a few partials under a Hann window.
std::vector<QPointF> cloudOutline()
{
    // 47 samples run along the upper edge from left to right; the lower edge is the same points
    // reflected about y = 196, which makes 94 points in all.
    std::vector<QPointF> upper;
    const double left = 36.0, right = 220.0, centre = 196.0;
    for (int i = 0; i <= 46; ++i) {
        const double t = i / 46.0;
        // The window is 0 at both ends, so the upper and lower edges meet there at y = 196. The
        // wobble stays between 0.24 and 1, which keeps the cloud within 26 units of its centre
        // line, y 170 to 222.
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * t);
        const double wobble = 0.62 + 0.25 * std::sin(t * 19.0) + 0.13 * std::sin(t * 47.0 + 1.0);
        upper.emplace_back(left + (right - left) * t, centre - 26.0 * window * wobble);
    }
    std::vector<QPointF> outline = upper;
    // The reflected points go in backwards, from right to left, so that the outline goes round
    // once instead of crossing itself.
    for (auto it = upper.rbegin(); it != upper.rend(); ++it)
        outline.emplace_back(it->x(), 2 * centre - it->y());
    return outline;
}

// Screen y grows downward, hence the minus on the sine. Radius 66 at 225 degrees gives about
// (81.33, 158.67), the lower left, where the arc begins.
QPointF polar(double radius, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {kKnobX + radius * std::cos(a), kKnobY - radius * std::sin(a)};
}

// The same red, green and blue as kWaveCentre in the palette, but opaque.
const QColor kWaveBlue(71, 134, 216);

// Expects a painter already scaled to the 256-unit square. Later shapes cover earlier ones: tile,
// cloud, arc, knob body, pointer.
void paintIcon(QPainter& p)
{
    QLinearGradient tile(0, 0, 0, kTile);
    tile.setColorAt(0.0, kPanelTop);
    tile.setColorAt(1.0, kPanelBottom);
    p.setPen(QPen(kPanelEdge, 3.0));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    QPainterPath cloud;
    const auto outline = cloudOutline();
    cloud.moveTo(outline.front());
    for (const auto& pt : outline)
        cloud.lineTo(pt);
    cloud.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kWaveBlue);
    p.drawPath(cloud);

    const QRectF arcBox(kKnobX - kArcRadius, kKnobY - kArcRadius, 2 * kArcRadius, 2 * kArcRadius);
    p.setBrush(Qt::NoBrush);
    // Two units wider than the amber arc, so one unit of dark track shows on either side of it.
    p.setPen(QPen(kKnobTrack, kArcWidth + 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, and a negative span runs clockwise: start 3600,
    // span -4320. The amber arc's span below comes to -3110.4, rounded to -3110.
    p.drawArc(arcBox, int(kArcStart * 16), int(-270 * 16));
    p.setPen(QPen(kAccent, kArcWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(arcBox, int(kArcStart * 16), int(std::lround(-270 * kArcValue * 16)));

    // The bright centre lies up and to the left of the knob's own. From there the radius of 73.6
    // still reaches past the farthest point of the body, about 65 units away.
    QRadialGradient body(QPointF(kKnobX - 10, kKnobY - 16), kBodyRadius * 1.6);
    body.setColorAt(0.0, kKnobBodyTop);
    body.setColorAt(1.0, kKnobBodyBottom);
    p.setPen(QPen(kPanelEdge, 2.0));
    p.setBrush(body);
    p.drawEllipse(QPointF(kKnobX, kKnobY), kBodyRadius, kBodyRadius);
    // The angle at which the amber arc ends, so that pointer and arc show the same value.
    const double angle = kArcStart - 270 * kArcValue;
    p.setPen(QPen(kPointer, 8.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(polar(14.0, angle), polar(kBodyRadius - 10.0, angle));
}

QString svgText()
{
    QString s;
    QTextStream out(&s);
    const double angle = kArcStart - 270 * kArcValue;
    auto arcPath = [](double fromDeg, double sweepDeg) {
        const QPointF a = polar(kArcRadius, fromDeg), b = polar(kArcRadius, fromDeg + sweepDeg);
        // Two end points and a radius fit more than one arc, and the flags pick one. The value arc
        // sweeps 194.4 degrees and the track 270, so both need the large one.
        const int large = std::fabs(sweepDeg) > 180 ? 1 : 0;
        const int sweepFlag = sweepDeg < 0 ? 1 : 0;   // clockwise on screen
        // SVG takes separate x and y radii, so %3 stands twice; a single arg call fills both
        // places.
        return QString("M %1 %2 A %3 %3 0 %4 %5 %6 %7")
            .arg(a.x(), 0, 'f', 2).arg(a.y(), 0, 'f', 2).arg(kArcRadius)
            .arg(large).arg(sweepFlag).arg(b.x(), 0, 'f', 2).arg(b.y(), 0, 'f', 2);
    };
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        << "  <defs>\n"
        << "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        << "      <stop offset=\"0\" stop-color=\"" << hex(kPanelTop) << "\"/>\n"
        << "      <stop offset=\"1\" stop-color=\"" << hex(kPanelBottom) << "\"/>\n"
        << "    </linearGradient>\n"
        << "    <radialGradient id=\"body\" cx=\"" << kKnobX - 10 << "\" cy=\"" << kKnobY - 16 << "\" r=\""
        << kBodyRadius * 1.6 << "\" gradientUnits=\"userSpaceOnUse\">\n"
        << "      <stop offset=\"0\" stop-color=\"" << hex(kKnobBodyTop) << "\"/>\n"
        << "      <stop offset=\"1\" stop-color=\"" << hex(kKnobBodyBottom) << "\"/>\n"
        << "    </radialGradient>\n"
        << "  </defs>\n"
        << "  <rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"44\" fill=\"url(#tile)\" stroke=\""
        << hex(kPanelEdge) << "\" stroke-width=\"3\"/>\n";
    out << "  <path fill=\"" << hex(kWaveBlue) << "\" d=\"";
    const auto outline = cloudOutline();
    for (std::size_t i = 0; i < outline.size(); ++i)
        out << (i == 0 ? "M " : " L ") << QString::number(outline[i].x(), 'f', 2) << " "
            << QString::number(outline[i].y(), 'f', 2);
    out << " Z\"/>\n";
    out << "  <path d=\"" << arcPath(kArcStart, -270) << "\" fill=\"none\" stroke=\"" << hex(kKnobTrack)
        << "\" stroke-width=\"" << kArcWidth + 2 << "\" stroke-linecap=\"round\"/>\n";
    out << "  <path d=\"" << arcPath(kArcStart, -270 * kArcValue) << "\" fill=\"none\" stroke=\""
        << hex(kAccent) << "\" stroke-width=\"" << kArcWidth << "\" stroke-linecap=\"round\"/>\n";
    out << "  <circle cx=\"" << kKnobX << "\" cy=\"" << kKnobY << "\" r=\"" << kBodyRadius
        << "\" fill=\"url(#body)\" stroke=\"" << hex(kPanelEdge) << "\" stroke-width=\"2\"/>\n";
    const QPointF a = polar(14.0, angle), b = polar(kBodyRadius - 10.0, angle);
    out << "  <line x1=\"" << QString::number(a.x(), 'f', 2) << "\" y1=\"" << QString::number(a.y(), 'f', 2)
        << "\" x2=\"" << QString::number(b.x(), 'f', 2) << "\" y2=\"" << QString::number(b.y(), 'f', 2)
        << "\" stroke=\"" << hex(kPointer) << "\" stroke-width=\"8\" stroke-linecap=\"round\"/>\n";
    out << "</svg>\n";
    return s;
}

} // namespace

// `pixels` is the side of the PNG; the SVG has a fixed size of 256. The PNG is written first, so
// it stays on disk when the SVG then cannot be opened.
bool writeAppIcon(const QString& pngPath, int pixels, const QString& svgPath)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the corners outside the rounded tile are not
    // painted.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(pixels / kTile, pixels / kTile);
        paintIcon(p);
    }
    if (!image.save(pngPath, "PNG")) {
        std::fprintf(stderr, "quorvel-facegen: cannot write '%s'\n", qPrintable(pngPath));
        return false;
    }
    QFile svg(svgPath);
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "quorvel-facegen: cannot write '%s'\n", qPrintable(svgPath));
        return false;
    }
    svg.write(svgText().toUtf8());
    return true;
}

} // namespace facegen
