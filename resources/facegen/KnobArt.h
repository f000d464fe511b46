#pragma once

// One frame of a knob film strip, 90 x 90 points: a dark knob with a light pointer and,
// around it, a 270-degree track on which an amber arc shows the value. A standard knob
// fills the arc from its lowest position; a bidirectional one from the top centre,
// where it rests at 0.5.

class QPainter;

namespace facegen {

enum class KnobKind { standard, bidirectional };

// Draws the knob for `value` in [0, 1] into the 90 x 90 square at the painter's origin.
void drawKnobFrame(QPainter& painter, double value, KnobKind kind);

// Draws a whole strip: `frames` squares stacked downward, frame k showing the value
// k / (frames - 1), which is the frame a knob shows for that value.
void drawKnobStrip(QPainter& painter, int frames, KnobKind kind);

} // namespace facegen
