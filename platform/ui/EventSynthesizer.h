#pragma once

// Synthesised input for tests: real toolkit events (the same event objects a mouse or
// a file manager produces) delivered to a window, so they pass through the toolkit's
// own dispatch: hit-testing, click counting, the mouse grab of a press, tracking
// rectangles, tool tips and drop targets.
//
// Positions are window content points, origin bottom-left. Every event advances a
// clock by a millisecond; presses closer together than the double-click interval
// count as one multiple click, advanceTime(1) separates them. // CT

#include "platform/ui/Event.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

namespace quorvel::ui {

class EventSynthesizer {
public:
    explicit EventSynthesizer(Window& window);

    void mouseDown(Point inWindow, unsigned modifiers = 0);
    void mouseDragged(Point inWindow, unsigned modifiers = 0);
    void mouseUp(Point inWindow, unsigned modifiers = 0);
    void mouseMoved(Point inWindow);
    void rightMouseDown(Point inWindow);
    // A mouse wheel turned by `notches` (fractions for high-resolution wheels; up and
    // away positive), and a touchpad scroll of `points` in one of its phases.
    void scrollWheel(Point inWindow, double notches, unsigned modifiers = 0);
    void scrollPoints(Point inWindow, double points, ScrollWheelEvent::Phase phase);
    // A press and release at the same place.
    void click(Point inWindow);
    void advanceTime(double seconds);

    // Asks for the tool tip at the point as the desktop does when the pointer rests;
    // answers the text shown (empty for none).
    std::string toolTipAt(Point inWindow);

    // Drags the local files over the point and drops them: what the drop target
    // answered on entering, and whether it took the drop.
    struct DropResult {
        unsigned enteredOperation = kDragOperationNone;
        bool accepted = false;
    };
    DropResult dropFiles(Point inWindow, const std::vector<std::string>& paths);

    // The double-click interval in seconds.
    static double doubleClickInterval();

private:
    void send(int qtType, Point inWindow, int button, int buttons, unsigned modifiers);
    void sendWheel(Point inWindow, int pixelsY, int eighthsOfDegreeY, int phase, unsigned modifiers);

    Window& window_;
    unsigned long long clockMs_ = 1000;
    int buttonsDown_ = 0;
    unsigned long long lastPressMs_ = 0;
    bool pairOpen_ = false;  // the last press may be the first of a double click
};

}
