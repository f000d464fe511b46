#pragma once

// Input to a shown toolkit window through Qt's own window-system path: the mouse
// through QTest on the window's QWindow (so Qt itself turns the second press of a
// double click into a double-click event, as it does for a real mouse) and the wheel
// as a wheel event delivered to the QWindow, which finds the widget under it. What
// the toolkit's views receive is what a user's mouse would give them.
//
// Points are window content points, origin bottom-left, y up. Main thread. // CT

#include "platform/ui/Event.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"

namespace quorvel::test {

class WindowInput {
public:
    // The window must be shown.
    explicit WindowInput(ui::Window& window);

    void press(ui::Point at, unsigned modifiers = 0);
    void release(ui::Point at, unsigned modifiers = 0);
    // A drag while the button is held, a move otherwise.
    void move(ui::Point to, unsigned modifiers = 0);
    // Moves there in one-point steps, as a hand does.
    void drag(ui::Point from, ui::Point to, unsigned modifiers = 0);
    void click(ui::Point at);
    // Two presses within the double-click interval, a release after each.
    void doubleClick(ui::Point at);
    // Three, in the same way.
    void tripleClick(ui::Point at);
    // A wheel turned by `notches` (up and away positive).
    void wheel(ui::Point at, double notches, unsigned modifiers = 0);
    // A touchpad: `points` of scrolling in one of its phases.
    void touchpad(ui::Point at, double points, ui::ScrollWheelEvent::Phase phase);

private:
    ui::Window& window_;
};

} // namespace quorvel::test
