/*
 * Turns positions on the editor's face into screen pixels and plays mouse gestures on its knobs
 * and buttons through XServerInput. The two tables say which control to act on and how; play()
 * finds the control's centre through FaceOnScreen and sends the pointer events. Face coordinates
 * grow upward from the bottom and screen coordinates downward from the top, so the vertical axis
 * is flipped on the way.
 */
#include "FaceGestures.h"

#include "editor/FaceLayout.h"
#include "editor/Readout.h"
#include "plugin/QuorvelParameters.h"

#include <cmath>
#include <stdexcept>

namespace quorvel::test {

namespace {

// A linear search by parameter id. An id without a knob throws, so a mistaken table entry stops
// the test instead of sending the pointer to a wrong place.
const face::KnobPlace& knobOf(std::uint32_t parameter)
{
    for (const face::KnobPlace& k : face::kKnobs)
        if (k.parameter == parameter)
            return k;
    throw std::invalid_argument("the face has no knob for parameter " + std::to_string(parameter));
}

const face::ButtonPlace& buttonOf(std::uint32_t parameter)
{
    for (const face::ButtonPlace& b : face::kButtons)
        if (b.parameter == parameter)
            return b;
    throw std::invalid_argument("the face has no button for parameter " + std::to_string(parameter));
}

// A knob moves a frame of its strip (both strips have as many) per point of drag and
// per wheel notch; Shift a tenth as far.
constexpr double kFrames = face::kStandardKnobFrames;

} // namespace

// The last value of each row is the expected one. A drag adds points / kFrames, a Shift-drag a
// tenth of that, and a notch 1 / (kFrames − 1); kFrames is a double, so these are not integer
// divisions. The wheel rows have 0 points because play() does not use them there. The double click
// must end at the default, whatever the drag did.
const KnobCase kKnobGestures[6] = {
    {"a drag up", kParam_GrainSize, 0.30f, KnobGesture::drag, 40, float(0.30 + 40 / kFrames)},
    {"a drag down", kParam_GrainDensity, 0.70f, KnobGesture::drag, -30, float(0.70 - 30 / kFrames)},
    {"a Shift-drag up", kParam_GrainSpeed, 0.40f, KnobGesture::shiftDrag, 50, float(0.40 + 0.1 * 50 / kFrames)},
    {"a wheel notch up", kParam_FXSpread, 0.25f, KnobGesture::wheelUp, 0, float(0.25 + 1 / (kFrames - 1))},
    {"a wheel notch down", kParam_Depth, 0.50f, KnobGesture::wheelDown, 0, float(0.50 - 1 / (kFrames - 1))},
    {"a drag, then a double click", kParam_FXDimension, 0.60f, KnobGesture::dragThenDoubleClick, 20,
     readout::defaultValue_DimensionParam},
};

// The last number is how many clicks are sent in one go; all three start from 0.
const ToggleCase kToggleGestures[3] = {
    {"one click", kParam_GranularMode, 0.0f, 1},
    {"a double click", kParam_GrainReverse, 0.0f, 2},
    {"a triple click", kParam_GrainQuantize, 0.0f, 3},
};

// The scale comes from the width alone, so the window must have the proportions of the face.
FaceOnScreen FaceOnScreen::covering(const ScreenRect& window)
{
    return {window.x, window.y, window.width / face::kFaceWidth};
}

// A faceY of kFaceHeight lands on top and a faceY of 0 lands kFaceHeight · scale pixels below it.
std::pair<int, int> FaceOnScreen::point(double faceX, double faceY) const
{
    return {left + int(std::lround(faceX * scale)), top + int(std::lround((face::kFaceHeight - faceY) * scale))};
}

std::pair<int, int> FaceOnScreen::knobCentre(std::uint32_t parameter) const
{
    const face::KnobPlace& k = knobOf(parameter);
    return point(k.x + face::kKnobSide / 2, k.y + face::kKnobSide / 2);
}

std::pair<int, int> FaceOnScreen::buttonCentre(std::uint32_t parameter) const
{
    const face::ButtonPlace& b = buttonOf(parameter);
    return point(b.x + b.width / 2, b.y + b.height / 2);
}

// The upper left corner on screen is the knob's y plus its side, as face y grows upward. The
// result is relative to (x, y): a corner at (120, 80) with x = 100 and y = 50 gives (20, 30).
QRect FaceOnScreen::knobIn(std::uint32_t parameter, int x, int y) const
{
    const face::KnobPlace& k = knobOf(parameter);
    const auto [kx, ky] = point(k.x, k.y + face::kKnobSide);
    const int side = int(std::lround(face::kKnobSide * scale));
    return QRect(kx - x, ky - y, side, side);
}

QRect FaceOnScreen::buttonIn(std::uint32_t parameter, int x, int y) const
{
    const face::ButtonPlace& b = buttonOf(parameter);
    const auto [bx, by] = point(b.x, b.y + b.height);
    return QRect(bx - x, by - y, int(std::lround(b.width * scale)), int(std::lround(b.height * scale)));
}

void play(XServerInput& x, const FaceOnScreen& face, const KnobCase& c)
{
    const auto [cx, cy] = face.knobCentre(c.parameter);
    // Upward on the face is upward on the screen, where y grows downward.
    const int pixels = -int(std::lround(c.points * face.scale));
    // At a scale of 1.5, a drag of 40 points became −60 pixels above.
    switch (c.gesture) {
    case KnobGesture::drag: x.drag(cx, cy, pixels, 8); break;
    case KnobGesture::shiftDrag: x.drag(cx, cy, pixels, 8, true); break;
    case KnobGesture::wheelUp:
    case KnobGesture::wheelDown:
        // The wheel event goes to whatever is under the pointer, so the pointer moves first.
        x.moveTo(cx, cy);
        x.wheel(c.gesture == KnobGesture::wheelUp);
        break;
    case KnobGesture::dragThenDoubleClick:
        x.drag(cx, cy, pixels, 4);
        // The double click is made 20 face points right of the centre, back at the height where
        // the drag began.
        x.moveTo(cx + int(std::lround(20 * face.scale)), cy);
        x.click(2);
        break;
    }
}

void play(XServerInput& x, const FaceOnScreen& face, const ToggleCase& c)
{
    const auto [cx, cy] = face.buttonCentre(c.parameter);
    x.moveTo(cx, cy);
    // The clicks go out in one call, so a double or triple click is a single request and not
    // separate gestures.
    x.click(c.clicks);
}

} // namespace quorvel::test
