#pragma once

// The switches: the big 90 x 40 buttons (off and on images of one size, their name on
// the face beside a small lamp) and the lit state of the 26 x 26 toggles, whose unlit
// socket is printed on the background.

#include <QString>

class QPainter;

namespace facegen {

enum class ButtonLamp { shown, none };

// `on`: the switch is on (lamp lit), or for a push button without a lamp, held down.
void drawButton(QPainter& painter, double width, double height, const QString& label, bool on,
                ButtonLamp lamp = ButtonLamp::shown);

// The toggle's socket as the background shows it (the toggle has no off image), and
// the lit cap the on image draws over it.
void drawToggleSocket(QPainter& painter, double x, double y, double side);
void drawToggleOn(QPainter& painter, double side);

} // namespace facegen
