/*
 * Drives a knob with synthetic mouse events and checks its value, the strip frame it draws and the
 * notifications it posts. The fixture writes a strip to a scratch folder, loads it into a knob in
 * a shown window and attaches a log that notes the knob's value with each notification. A drag
 * adds its travel divided by the frame count and clamps to 0 to 1, while setKnobValue stores what
 * it is given and posts nothing.
 */
#include "ControlTestSupport.h"

#include "editor/VLKnob.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quorvel::editor;
using namespace quorvel::editor::test;

const std::string kChanged = kknobValueChangedNotification;
const std::string kReset = kknobValueResetToDefaultNotification;
const std::string kEnded = kknobMovementEndedNotification;

// One window with one knob on the default strip's geometry: 254 frames of 90 points.
class KnobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(knob->hasStrip()) << "the strip " << stripPath << " was not written or not read";
        window.show();
    }

    // Static because it runs while the members are being initialised. It checks with EXPECT, as a
    // fatal assertion cannot be used in a function that returns a value.
    static std::string writeStrip(const ScratchFolder& folder)
    {
        const std::string path = folder.file("strip254.tiff");
        EXPECT_TRUE(Bitmap::writeTIFF(path, {knobStrip(254, 90)}));
        return path;
    }

    static constexpr Point kCentre{55, 55};
    // Declaration order matters from here on: the folder, then the strip written into it, then the
    // window, the knob that reads the strip, and the log on that knob.
    const ScratchFolder scratch;
    const std::string stripPath = writeStrip(scratch);

    Window window{Rect{200, 200, 300, 200}, "knob"};
    VLKnob* knob = window.contentView()->addSubview(std::make_unique<VLKnob>(Rect{10, 10, 90, 90}, stripPath));
    EventSynthesizer input{window};
    NotificationLog log{knob, [this] { return static_cast<double>(knob->getKnobValue()); }};
};

TEST_F(KnobTest, ShowsTheFrameOfItsValueCountedFromTheTopOfTheStrip)
{
    ASSERT_TRUE(knob->hasStrip());
    EXPECT_EQ(knob->frameSide(), 90.0);
    EXPECT_EQ(knob->frameCount(), 254.0);
    EXPECT_FLOAT_EQ(knob->getKnobValue(), 0.1f);

    struct Case {
        float value;
        int frame;
    };
    // The frame is value * 253 cut to a whole number: 0.1 gives 25.3, so 25, and 0.5 gives 126.5,
    // so 126. The strip is 254 * 90 = 22860 high and its rectangles count from the bottom, so
    // frame 0 starts at 22770 and frame 253 at 0.
    for (const Case c : {Case{0.1f, 25}, Case{0.0f, 0}, Case{0.5f, 126}, Case{1.0f, 253}}) {
        knob->setKnobValue(c.value);
        const Bitmap shown = renderView(*knob);
        EXPECT_EQ(frameShown(shown), c.frame) << c.value;
        EXPECT_EQ(knob->currentImageRect(), (Rect{0, 22860.0 - 90 - c.frame * 90.0, 90, 90})) << c.value;
    }
}

TEST_F(KnobTest, DraggingUpByTheFrameCountSpansTheRangeAndClampsAtBothEnds)
{
    knob->setKnobValue(0.0f);
    input.mouseDown(kCentre);
    input.mouseDragged({kCentre.x + 30, kCentre.y + 254});  // sideways travel is ignored
    EXPECT_EQ(knob->value(), 1.0);
    input.mouseDragged({kCentre.x, kCentre.y + 300});
    input.mouseDragged({kCentre.x, kCentre.y + 310});
    EXPECT_EQ(knob->value(), 1.0);
    input.mouseDragged({kCentre.x, -400});  // far below the window
    EXPECT_EQ(knob->value(), 0.0);
    input.mouseUp({kCentre.x, -400});

    // Moves that leave the value at 1 still post a change.
    EXPECT_EQ(log.names, (std::vector<std::string>{kChanged, kChanged, kChanged, kChanged, kEnded}));
    EXPECT_EQ(log.readings, (std::vector<double>{1.0, 1.0, 1.0, 0.0, 0.0}));
}

TEST_F(KnobTest, UpAndBackReturnsUnlessTheValueHitAnEnd)
{
    knob->setKnobValue(0.5f);
    input.mouseDown(kCentre);
    input.mouseDragged({kCentre.x, kCentre.y + 4});
    input.mouseDragged({kCentre.x, kCentre.y + 10});
    input.mouseDragged({kCentre.x, kCentre.y + 3});
    input.mouseDragged(kCentre);
    input.mouseUp(kCentre);
    EXPECT_NEAR(knob->value(), 0.5, 1e-12);

    input.advanceTime(1);
    knob->setKnobValue(0.99f);
    // Travel is counted from the previous move, not from the press, so what overshoots 1 is lost:
    // 0.99 rises to 1, then 10 points back give 1 - 10 / 254, about 0.961.
    input.mouseDown(kCentre);
    input.mouseDragged({kCentre.x, kCentre.y + 10});  // reaches 1 after 2.54 points
    input.mouseDragged(kCentre);
    input.mouseUp(kCentre);
    EXPECT_NEAR(knob->value(), 1.0 - 10.0 / 254.0, 1e-12);
}

TEST_F(KnobTest, ClicksPostMovementEndedAndOnlyTheSecondPressOfADoubleClickAsksForTheDefault)
{
    input.click(kCentre);
    EXPECT_EQ(log.names, (std::vector<std::string>{kEnded}));

    log.names.clear();
    input.advanceTime(1);
    input.click(kCentre);
    input.click(kCentre);
    input.click(kCentre);  // the third click of a triple click
    // The second press asks for the default before its release posts the end; the third press asks
    // for nothing more.
    EXPECT_EQ(log.names, (std::vector<std::string>{kEnded, kReset, kEnded, kEnded}));
    EXPECT_FLOAT_EQ(knob->getKnobValue(), 0.1f);  // the observer resets it, not the knob
}

TEST_F(KnobTest, SetKnobValueRedrawsOnlyForANewValueAndNeverPosts)
{
    knob->setKnobValue(0.3f);
    EXPECT_TRUE(knob->needsDisplay());
    EXPECT_EQ(knob->getKnobValue(), 0.3f);
    EXPECT_EQ(knob->value(), static_cast<double>(0.3f));  // the single-precision value, kept
    // Drawing clears the needs-display flag, so the next check sees just what the repeated value
    // does.
    renderView(*knob);
    knob->setKnobValue(0.3f);
    EXPECT_FALSE(knob->needsDisplay());
    // The value after creation is the double 0.1, which no float equals: the first
    // write of 0.1f from the instrument redraws.
    renderView(*knob);
    knob->setKnobValue(0.1f);
    EXPECT_TRUE(knob->needsDisplay());
    knob->setKnobValue(1.7f);  // not clamped: the source rectangle lies above the strip
    EXPECT_EQ(knob->value(), static_cast<double>(1.7f));
    EXPECT_EQ(frameShown(renderView(*knob)), -1);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(KnobTest, ADragAfterAValueThatIsNotANumberLandsInsideTheRange)
{
    knob->setKnobValue(std::numeric_limits<float>::quiet_NaN());
    input.mouseDown(kCentre);
    // NaN plus a travel is still NaN and compares false with both ends, so the clamp has to settle
    // it; 0 is the expected result.
    input.mouseDragged({kCentre.x, kCentre.y + 5});
    EXPECT_EQ(knob->value(), 0.0);
    input.mouseUp(kCentre);
}

TEST(KnobWithoutStrip, DrawsNothingAndKeepsItsValueWhileStillReporting)
{
    Window window(Rect{0, 0, 200, 200});
    auto* fromBundle = window.contentView()->addSubview(std::make_unique<VLKnob>(Rect{0, 0, 90, 90}));
    auto* missing = window.contentView()->addSubview(
        std::make_unique<VLKnob>(Rect{100, 0, 90, 90}, "/nonexistent/quorKnob.tiff"));
    window.show();
    EventSynthesizer input(window);
    for (VLKnob* knob : {fromBundle, missing}) {
        EXPECT_FALSE(knob->hasStrip());
        NotificationLog log(knob);
        // The knob's own centre in window points: (45, 45) for the first, (145, 45) for the
        // second.
        const Point centre = knob->convertPointToView({45, 45}, nullptr);
        input.advanceTime(1);
        input.mouseDown(centre);
        input.mouseDragged({centre.x, centre.y + 40});
        input.mouseDragged({centre.x, centre.y - 400});
        input.mouseUp(centre);
        // Without frames there is no scale for the travel, so the drag leaves the value alone.
        EXPECT_FLOAT_EQ(knob->getKnobValue(), 0.1f);
        EXPECT_EQ(log.names, (std::vector<std::string>{kChanged, kChanged, kEnded}));
        const Bitmap drawn = renderView(*knob);
        EXPECT_EQ(drawn.pixel(45, 45).a, 0);
    }
}

TEST_F(KnobTest, PictureOfFourPositions)
{
    // No window is needed: renderView draws a view that stands alone.
    View row(Rect{0, 0, 4 * 90, 90});
    const float values[] = {0.0f, 0.1f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        auto* k = row.addSubview(std::make_unique<VLKnob>(Rect{i * 90.0, 0, 90, 90}, stripPath));
        k->setKnobValue(values[i]);
    }
    const Bitmap picture = renderView(row);
    ASSERT_TRUE(picture.writePNG(picturePath("knob-0-0.1-0.5-1.png")));
    EXPECT_EQ(picture.width(), 360);
}

}
