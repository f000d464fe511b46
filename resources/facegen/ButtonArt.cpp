/*
 * Draws the large buttons and the small toggles, each function saving and restoring the painter's
 * state. drawButton paints a complete image of a button in either state, whereas a toggle is split
 * in two: drawToggleSocket paints the unlit look at a place within a larger picture, and
 * drawToggleOn paints the lit look from its own origin. The lit cap covers the socket exactly only
 * while both use the same side and the same inset of 4.
 */
#include "ButtonArt.h"

#include "Fonts.h"
#include "Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace facegen {

namespace {
// Neighbouring buttons abut; the inset keeps a groove of panel between them.
constexpr double kInset = 3.5;
constexpr double kCorner = 4.0;
} // namespace

void drawButton(QPainter& p, double width, double height, const QString& label, bool on, ButtonLamp lampKind)
{
    p.save();
    // A 90 x 40 button gets a body of 83 x 33, and two abutting buttons have 7 units between their
    // bodies.
    const QRectF body(kInset, kInset, width - 2 * kInset, height - 2 * kInset);

    // Recess the button sits in.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(body.adjusted(-1.5, -1.0, 1.5, 2.0), kCorner + 1, kCorner + 1);

    QLinearGradient face(body.topLeft(), body.bottomLeft());
    // The shading turns over with the state: off is lighter at the top, like a raised cap, and on
    // is darker at the top, like one pushed in.
    if (on) {
        face.setColorAt(0.0, QColor(0x2a, 0x2e, 0x35));
        face.setColorAt(1.0, QColor(0x33, 0x38, 0x40));
    } else {
        face.setColorAt(0.0, QColor(0x42, 0x48, 0x51));
        face.setColorAt(1.0, QColor(0x30, 0x35, 0x3c));
    }
    p.setPen(QPen(kPanelEdge, 1.0));
    p.setBrush(face);
    p.drawRoundedRect(body, kCorner, kCorner);
    if (!on) {
        p.setPen(QPen(kHighlight, 1.0));
        p.drawLine(QPointF(body.left() + kCorner, body.top() + 1.0), QPointF(body.right() - kCorner, body.top() + 1.0));
    }

    // Lamp on the left, and the name beside it; a push button has its name centred.
    p.setFont(faceFont(11.5, Weight::bold, 0.8));
    // This branch returns early, so it needs its own restore to match the save above. While held,
    // the name moves down by half a unit.
    if (lampKind == ButtonLamp::none) {
        p.setPen(on ? QColor(0xf7, 0xc9, 0x86) : kLabel);
        p.drawText(body.translated(0, on ? 0.5 : 0.0), Qt::AlignCenter, label);
        p.restore();
        return;
    }
    // (14.5, 20) on a 90 x 40 button.
    const QPointF lamp(body.left() + 11.0, body.center().y());
    if (on) {
        QRadialGradient glow(lamp, 9.0);
        glow.setColorAt(0.0, kAccentGlow);
        glow.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(lamp, 9.0, 9.0);
    }
    p.setPen(QPen(kPanelEdge, 0.8));
    p.setBrush(on ? kAccent : kAccentDim);
    p.drawEllipse(lamp, 3.2, 3.2);

    p.setPen(on ? QColor(0xf7, 0xc9, 0x86) : kLabel);
    // The text area begins 6 units right of the lamp's centre and stops 2 short of the body's
    // edge: from 20.5 to 84.5 on a button 90 wide. The name is centred in that, not in the button.
    const QRectF text(lamp.x() + 6.0, body.top(), body.right() - lamp.x() - 8.0, body.height());
    p.drawText(text, Qt::AlignCenter, label);
    p.restore();
}

// `x` and `y` are the top left corner in painter coordinates, y down. A side of 26 gives a socket
// of 18 x 18.
void drawToggleSocket(QPainter& p, double x, double y, double side)
{
    p.save();
    const QRectF socket(x + 4.0, y + 4.0, side - 8.0, side - 8.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(socket.adjusted(-1.5, -1.0, 1.5, 2.0), 4.0, 4.0);
    QLinearGradient face(socket.topLeft(), socket.bottomLeft());
    face.setColorAt(0.0, QColor(0x3c, 0x42, 0x4b));
    face.setColorAt(1.0, QColor(0x2c, 0x31, 0x37));
    p.setPen(QPen(kPanelEdge, 1.0));
    p.setBrush(face);
    p.drawRoundedRect(socket, 3.0, 3.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccentDim);
    p.drawEllipse(socket.center(), 2.6, 2.6);
    p.restore();
}

void drawToggleOn(QPainter& p, double side)
{
    p.save();
    const QRectF socket(4.0, 4.0, side - 8.0, side - 8.0);
    // The radius is half the side, 13 for a side of 26, so the glow touches the image's edges
    // without being cut off. Beyond it nothing is painted, and the background shows through in the
    // corners.
    QRadialGradient glow(socket.center(), side * 0.5);
    glow.setColorAt(0.0, kAccentGlow);
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(socket.center(), side * 0.5, side * 0.5);
    QLinearGradient face(socket.topLeft(), socket.bottomLeft());
    face.setColorAt(0.0, QColor(0x2a, 0x2e, 0x35));
    face.setColorAt(1.0, QColor(0x34, 0x39, 0x41));
    p.setPen(QPen(kPanelEdge, 1.0));
    p.setBrush(face);
    p.drawRoundedRect(socket, 3.0, 3.0);
    // The gradient is wider than the lamp drawn with it, 4.5 against 3.4, so the rim stays a
    // little lighter than the plain accent.
    QRadialGradient lamp(socket.center(), 4.5);
    lamp.setColorAt(0.0, QColor(0xff, 0xd9, 0x9a));
    lamp.setColorAt(1.0, kAccent);
    p.setPen(QPen(kPanelEdge, 0.8));
    p.setBrush(lamp);
    p.drawEllipse(socket.center(), 3.4, 3.4);
    p.restore();
}

} // namespace facegen
