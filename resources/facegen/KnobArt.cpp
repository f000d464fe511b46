#include "KnobArt.h"

#include "Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace facegen {

namespace {

constexpr double kSide = 90.0;
constexpr double kCentre = kSide / 2.0;
// The track stays within 37 points of the centre: the small toggles overlap the corners
// of the knobs next to them, and must not cover the arc.
constexpr double kTrackRadius = 34.5;
constexpr double kTrackWidth = 4.0;
constexpr double kBodyRadius = 26.0;
constexpr double kStartAngle = 225.0; // degrees, counter-clockwise from 3 o'clock
constexpr double kSweep = 270.0;

double angleFor(double value) { return kStartAngle - kSweep * value; }

QPointF polar(double radius, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {kCentre + radius * std::cos(a), kCentre - radius * std::sin(a)};
}

void drawArc(QPainter& p, double fromDegrees, double toDegrees, const QColor& colour, double width)
{
    const QRectF box(kCentre - kTrackRadius, kCentre - kTrackRadius, 2 * kTrackRadius, 2 * kTrackRadius);
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, int(std::lround(fromDegrees * 16)), int(std::lround((toDegrees - fromDegrees) * 16)));
}

} // namespace

void drawKnobFrame(QPainter& p, double value, KnobKind kind)
{
    p.save();

    // Soft shadow under the body.
    QRadialGradient shadow(QPointF(kCentre, kCentre + 3), kBodyRadius + 6);
    shadow.setColorAt(0.70, QColor(0, 0, 0, 120));
    shadow.setColorAt(1.00, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(kCentre, kCentre + 3), kBodyRadius + 6, kBodyRadius + 6);

    // Track, then the value arc over it with round ends.
    drawArc(p, kStartAngle, kStartAngle - kSweep, kKnobTrack, kTrackWidth + 1.5);
    const double from = kind == KnobKind::standard ? kStartAngle : 90.0;
    const double to = angleFor(value);
    if (std::fabs(to - from) > 0.01) {
        QColor glow = kAccentGlow;
        drawArc(p, from, to, glow, kTrackWidth + 3.0);
        drawArc(p, from, to, kAccent, kTrackWidth - 0.5);
    }
    if (kind == KnobKind::bidirectional) {
        // The centre mark at the top of the track.
        p.setPen(QPen(kLabel, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(polar(kTrackRadius + 3.0, 90.0), polar(kTrackRadius + 5.5, 90.0));
    }

    // Body: a lit dome with a fine rim.
    QRadialGradient body(QPointF(kCentre - 6, kCentre - 9), kBodyRadius * 1.6);
    body.setColorAt(0.0, kKnobBodyTop);
    body.setColorAt(1.0, kKnobBodyBottom);
    p.setPen(QPen(kPanelEdge, 1.2));
    p.setBrush(body);
    p.drawEllipse(QPointF(kCentre, kCentre), kBodyRadius, kBodyRadius);
    p.setPen(QPen(QColor(kKnobRim.red(), kKnobRim.green(), kKnobRim.blue(), 140), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(kCentre - kBodyRadius + 1.5, kCentre - kBodyRadius + 1.5, 2 * kBodyRadius - 3,
                     2 * kBodyRadius - 3),
              30 * 16, 120 * 16);

    // Pointer.
    const double a = angleFor(value);
    p.setPen(QPen(kPointer, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(polar(kBodyRadius * 0.38, a), polar(kBodyRadius - 4.0, a));

    p.restore();
}

void drawKnobStrip(QPainter& p, int frames, KnobKind kind)
{
    for (int k = 0; k < frames; ++k) {
        p.save();
        p.translate(0, k * kSide);
        p.setClipRect(QRectF(0, 0, kSide, kSide));
        drawKnobFrame(p, frames > 1 ? double(k) / (frames - 1) : 0.0, kind);
        p.restore();
    }
}

} // namespace facegen
