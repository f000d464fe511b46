#pragma once

// The editor's face as a hand plays it through the X server (XServerInput): where its
// knobs and buttons lie on the screen, taken from the face's layout and scaled by the
// size the window was found at, and the gestures a musician makes on them.

#include "XServerInput.h"

#include <QRect>

#include <cstdint>
#include <utility>

namespace quorvel::test {

// The face on the screen.
struct FaceOnScreen {
    int left = 0, top = 0;  // root coordinates of its top-left corner
    double scale = 1.0;     // pixels per point of the face

    // A face exactly covering `window` (the editor's own window).
    static FaceOnScreen covering(const ScreenRect& window);

    // A point of the face (origin bottom-left, y upward, as the layout gives them).
    std::pair<int, int> point(double faceX, double faceY) const;
    std::pair<int, int> knobCentre(std::uint32_t parameter) const;
    std::pair<int, int> buttonCentre(std::uint32_t parameter) const;
    // A knob's or a button's rectangle in a picture whose top-left corner lies at (x, y)
    // on the screen.
    QRect knobIn(std::uint32_t parameter, int x, int y) const;
    QRect buttonIn(std::uint32_t parameter, int x, int y) const;
};

enum class KnobGesture { drag, shiftDrag, wheelUp, wheelDown, dragThenDoubleClick };

// A gesture on a knob, what it starts from and the value it must leave.
struct KnobCase {
    const char* what;
    std::uint32_t parameter;
    float start;
    KnobGesture gesture;
    int points;  // of upward drag, in the face's points (negative: downward)
    float expected;
};

// Quick clicks on a toggle; every press flips it.
struct ToggleCase {
    const char* what;
    std::uint32_t parameter;
    float start;
    int clicks;
    float expected() const { return clicks % 2 == 0 ? start : 1.0f - start; }
};

// Every gesture once, each on a knob or toggle of its own, from values a host or a
// state sets first (none of them a control's default): drags up and down, a Shift-drag,
// wheel notches up and down, a drag then a double click; one, two and three clicks.
extern const KnobCase kKnobGestures[6];
extern const ToggleCase kToggleGestures[3];

// Plays the gesture on its knob: a drag in eight steps, with Shift held for the fine
// one; a wheel notch with the pointer on the knob; a drag, then a double click beside
// where the drag was pressed (so its press does not count as the first click).
void play(XServerInput& x, const FaceOnScreen& face, const KnobCase& c);
// Clicks the toggle as fast as a hand can, `clicks` times.
void play(XServerInput& x, const FaceOnScreen& face, const ToggleCase& c);

} // namespace quorvel::test
