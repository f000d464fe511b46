#pragma once

// The face background, 1050 x 480 points: graphite panel, title, section headings,
// every knob's label under it, the toggles' sockets and captions, a bezel for the
// read-out and a calm dark bed for the waveform.

#include <QRectF>

class QPainter;

namespace facegen {

// Frames from the view description, in face points (origin bottom-left, y up).
struct DescribedFrames {
    QRectF readout;
    QRectF loadButton;
};

void drawBackground(QPainter& painter, const DescribedFrames& frames);

} // namespace facegen
