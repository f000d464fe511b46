/*
 * Paints the fixed background of the face in layers, with drawBackground calling one function per
 * layer. The layout data and the read-out's frame measure y from the bottom while QPainter
 * measures it from the top, so positions go through flip or are subtracted from H. The toggles'
 * captions share a line with the section headings: toggleCaptions measures them, drawSections
 * leaves gaps for them in its rules, and drawToggles prints them there in the same captionFont.
 */
#include "BackgroundArt.h"

#include "ButtonArt.h"
#include "Fonts.h"
#include "Palette.h"
#include "editor/FaceLayout.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace facegen {

namespace face = quorvel::face;

namespace {

constexpr double H = face::kFaceHeight;
constexpr double W = face::kFaceWidth;

// Face rectangles are given bottom-up; the painter works top-down.
QRectF flip(double x, double y, double w, double h) { return {x, H - y - h, w, h}; }
// With a face height of 480, a rectangle at y 0 and 196 high, such as the wave bed, gets its top
// edge at 284.
QRectF flip(const QRectF& r) { return flip(r.x(), r.y(), r.width(), r.height()); }

void drawPanel(QPainter& p)
{
    QLinearGradient panel(0, 0, 0, H);
    panel.setColorAt(0.0, kPanelTop);
    panel.setColorAt(1.0, kPanelBottom);
    p.fillRect(QRectF(0, 0, W, H), panel);
    // A fine light edge along the top, as on a folded metal front.
    p.setPen(QPen(kHighlight, 1.0));
    // Centred half a unit down, the line fills exactly one pixel row at 1x instead of smearing
    // over two.
    p.drawLine(QPointF(0, 0.5), QPointF(W, 0.5));
}

void drawWaveBed(QPainter& p)
{
    // The bed spans the waveform and the loop view (y 1 to 191) with a little margin.
    const double top = 196.0;
    const QRectF bed = flip(0, 0, W, top);
    QLinearGradient fill(bed.topLeft(), bed.bottomLeft());
    fill.setColorAt(0.0, kWaveAreaTop);
    fill.setColorAt(1.0, kWaveAreaBottom);
    p.fillRect(bed, fill);
    p.setPen(QPen(kPanelEdge, 1.0));
    p.drawLine(QPointF(0, bed.top() + 0.5), QPointF(W, bed.top() + 0.5));
    p.setPen(QPen(QColor(0, 0, 0, 70), 3.0));
    // Three units wide and centred 2.5 below the bed's top, this shadow begins where the edge line
    // ends and covers 1 to 4 units down.
    p.drawLine(QPointF(0, bed.top() + 2.5), QPointF(W, bed.top() + 2.5));

    // Eighths of the sample, and the centre line the waveform is mirrored about.
    const double waveY = 1.0, waveH = 187.0;
    p.setPen(QPen(kWaveGrid, 1.0));
    // Seven inner lines; the two ends of the sample get none. At a width of 1050 the first falls
    // at 131.25 and is moved to 131.5 to stay sharp.
    for (int i = 1; i < 8; ++i) {
        const double x = std::floor(W * i / 8.0) + 0.5;
        p.drawLine(QPointF(x, H - waveY - waveH + 6), QPointF(x, H - waveY - 6));
    }
    p.setPen(QPen(kWaveCentre, 1.0));
    const double centre = H - (waveY + waveH * 0.5) - 0.5;
    p.drawLine(QPointF(0, centre), QPointF(W, centre));
}

void drawTitle(QPainter& p)
{
    p.setPen(kTitle);
    // drawText with a point puts the baseline there, so 424 here and 406 below are baseline
    // heights above the bottom edge.
    p.setFont(faceFont(40, Weight::bold, 6.0));
    p.drawText(QPointF(16, H - 424), "QUORVEL");
    p.setPen(kAccent);
    p.setFont(faceFont(11, Weight::medium, 3.2));
    p.drawText(QPointF(19, H - 406), "GRANULAR SAMPLER");
}

// Centres the text by its measured width, because drawText with a point starts at the left end.
// `baselineY` counts from the bottom of the face.
void drawLabel(QPainter& p, double centreX, double baselineY, const char* text, const QColor& colour)
{
    p.setPen(colour);
    const QFont font = faceFont(11, Weight::medium, 1.1);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(QString::fromUtf8(text));
    p.drawText(QPointF(centreX - width / 2.0, H - baselineY), QString::fromUtf8(text));
}

// The toggles' captions share the lower row's heading line; the grain section's rule
// runs between them.
struct Caption {
    double left, right;
};

// The horizontal extents of the captions, from left to right. `font` has to be the one drawToggles
// prints with, or the gaps would not fit the words.
std::vector<Caption> toggleCaptions(const QFont& font)
{
    const QFontMetricsF metrics(font);
    std::vector<Caption> captions;
    for (const auto& button : face::kButtons) {
        // A button without an off image is a toggle; the others carry their names on their own
        // images.
        if (button.offImage[0] != '\0')
            continue;
        const double width = metrics.horizontalAdvance(QString::fromUtf8(button.label));
        const double centre = button.x + button.width / 2.0;
        captions.push_back({centre - width / 2.0, centre + width / 2.0});
    }
    // drawSections moves along each rule in a single pass and relies on this order.
    std::sort(captions.begin(), captions.end(), [](const Caption& a, const Caption& b) { return a.left < b.left; });
    return captions;
}

constexpr double kHeadingBaseline = 327.0;

QFont captionFont() { return faceFont(10, Weight::medium, 1.0); }

void drawSections(QPainter& p)
{
    const QFont font = faceFont(10, Weight::bold, 2.2);
    const QFontMetricsF metrics(font);
    const auto captions = toggleCaptions(captionFont());
    // The rule runs 3.5 units above the text baseline: 149.5 from the top on a face 480 high.
    const double ruleY = H - kHeadingBaseline - 3.5;
    for (const auto& section : face::kSections) {
        p.setFont(font);
        p.setPen(kHeading);
        const QString title = QString::fromUtf8(section.title);
        p.drawText(QPointF(section.left, H - kHeadingBaseline), title);
        double from = section.left + metrics.horizontalAdvance(title) + 6.0;
        p.setPen(QPen(kHairline, 1.0));
        for (const auto& caption : captions) {
            // Passes over captions that end before the rule's current start or begin beyond this
            // section.
            if (caption.right < from || caption.left > section.right)
                continue;
            // Keeps 6 units clear on either side of a caption. With `from` at 100, a caption from
            // 150 to 190 and a section ending at 300, the pieces run from 100 to 144 and from 196
            // to 300. A caption too close for a piece before it still moves `from` past itself.
            if (caption.left - 6.0 > from)
                p.drawLine(QPointF(from, ruleY), QPointF(caption.left - 6.0, ruleY));
            from = caption.right + 6.0;
        }
        if (section.right > from)
            p.drawLine(QPointF(from, ruleY), QPointF(section.right, ruleY));
    }
}

void drawKnobLabels(QPainter& p)
{
    for (const auto& knob : face::kKnobs) {
        // y counts upward here, so subtracting puts the baseline 15 units below the knob's square.
        const double baseline = knob.y - 15.0;
        drawLabel(p, knob.x + face::kKnobSide / 2.0, baseline, knob.label, kLabel);
    }
}

void drawToggles(QPainter& p)
{
    for (const auto& button : face::kButtons) {
        if (button.offImage[0] != '\0')
            continue;
        const QRectF r = flip(button.x, button.y, button.width, button.height);
        // Only the width is passed on as the side, so a toggle has to be square.
        drawToggleSocket(p, r.x(), r.y(), button.width);
        p.setFont(captionFont());
        p.setPen(kLabel);
        const QString caption = QString::fromUtf8(button.label);
        const double width = QFontMetricsF(captionFont()).horizontalAdvance(caption);
        p.drawText(QPointF(button.x + button.width / 2.0 - width / 2.0, H - kHeadingBaseline), caption);
    }
}

void drawReadoutBezel(QPainter& p, const QRectF& readout)
{
    const QRectF screen = flip(readout);
    // Three nested shapes from the outside in: a translucent shadow, the framed bezel, and the
    // screen, which fills the read-out's frame exactly.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(screen.adjusted(-6, -5, 6, 7), 7, 7);
    p.setPen(QPen(kHairline, 1.0));
    p.setBrush(kPanelEdge);
    p.drawRoundedRect(screen.adjusted(-4.5, -4.5, 4.5, 4.5), 5.5, 5.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kScreen);
    p.drawRect(screen);
}

} // namespace

// The panel fill covers the whole face and the wave bed its full lower part, so these two have to
// come before everything else.
void drawBackground(QPainter& p, const DescribedFrames& frames)
{
    drawPanel(p);
    drawWaveBed(p);
    drawTitle(p);
    drawSections(p);
    drawKnobLabels(p);
    drawToggles(p);
    drawReadoutBezel(p, frames.readout);
}

} // namespace facegen
