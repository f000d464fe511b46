/*
 * Checks how a LoopView turns mouse travel into a loop selection, and frame indexes back into
 * edges. The view keeps two edges in points: the anchor, set on mouse-down, and the moving edge,
 * shifted by drag steps and held within 0 to 1050. Their lower and higher positions become the
 * start and stop frames once a length is known, and mouse-up posts the selection. An interleaved
 * length of 88200 means 44100 frames here, or 42 frames a point.
 */
#include "ControlTestSupport.h"

#include "editor/LoopView.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::editor;
using namespace quorvel::editor::test;

const std::string kSelected = kSelectedAreaChangedNotification;

// The loop view where the face puts it: over the waveform, 3 points up from the
// bottom; window x equals view x.
class LoopViewTest : public ::testing::Test {
protected:
    void SetUp() override { window.show(); }
    void enable(std::uint32_t length)
    {
        loop->setCanSelectArea(true);
        loop->setInterLEavedAudioLength(length);
    }
    void drag(double from, double to)
    {
        // A second's gap keeps successive drags from running together as a double click; the
        // varying y shows that height plays no part.
        input.advanceTime(1);
        input.mouseDown({from, 100});
        input.mouseDragged({(from + to) / 2, 110});
        input.mouseDragged({to, 120});
        input.mouseUp({to, 120});
    }
    // The band's alpha in the middle of [x0, x1), from a fresh drawing.
    int bandAlphaAt(double x) { return renderView(*loop).pixelAtPoint(static_cast<int>(x), 90).a; }

    Window window{Rect{0, 0, 1100, 200}, "loop"};
    LoopView* loop = window.contentView()->addSubview(std::make_unique<LoopView>(Rect{0, 4, 1050, 187}));
    EventSynthesizer input{window};
    NotificationLog log{loop};
};

TEST_F(LoopViewTest, BeforeASampleGesturesChangeNothingButStillRedraw)
{
    EXPECT_EQ(loop->anchorEdge(), 0.0);
    EXPECT_EQ(loop->movingEdge(), 1050.0);
    // Clears the flag left from creation, so that the last check can see the one set by the
    // gesture.
    renderView(*loop);
    drag(300, 600);
    EXPECT_EQ(loop->anchorEdge(), 0.0);
    EXPECT_EQ(loop->movingEdge(), 1050.0);
    EXPECT_TRUE(log.names.empty());
    EXPECT_TRUE(loop->needsDisplay());  // the mouse-up asked for it
}

TEST_F(LoopViewTest, ADragSelectsTheSameFramesInEitherDirection)
{
    enable(88200);
    drag(300, 600);
    EXPECT_EQ(loop->getStartAudioIndex(), 12600u);
    EXPECT_EQ(loop->getStopAudioIndex(), 25200u);
    drag(600, 300);
    EXPECT_EQ(loop->anchorEdge(), 600.0);
    // Anchor 600 and moving edge 300 are put in order: 300 x 42 = 12600 is still the start.
    EXPECT_EQ(loop->getStartAudioIndex(), 12600u);
    EXPECT_EQ(loop->getStopAudioIndex(), 25200u);
    EXPECT_EQ(log.names, (std::vector<std::string>{kSelected, kSelected}));  // one per mouse-up

    EXPECT_GT(bandAlphaAt(450), 0);
    EXPECT_EQ(bandAlphaAt(250), 0);
    EXPECT_EQ(bandAlphaAt(650), 0);
    EXPECT_EQ(loop->lastRedrawnRect().height(), 187.0);
}

TEST_F(LoopViewTest, AClickWithoutMovingSelectsTheWholeSampleAndShowsNoBand)
{
    enable(88200);
    input.click({300, 100});
    EXPECT_EQ(loop->anchorEdge(), 300.0);
    EXPECT_EQ(loop->movingEdge(), 300.0);
    // Two equal edges count as the whole sample, not as a loop of zero frames.
    EXPECT_EQ(loop->getStartAudioIndex(), 0u);
    EXPECT_EQ(loop->getStopAudioIndex(), 44100u);
    EXPECT_EQ(bandAlphaAt(300), 0);
    EXPECT_EQ(log.names.size(), 1u);
}

TEST_F(LoopViewTest, MovementBeyondTheEndIsLost)
{
    enable(88200);
    input.mouseDown({1000, 100});
    input.mouseDragged({1100, 100});
    EXPECT_EQ(loop->movingEdge(), 1050.0);
    input.mouseDragged({1000, 100});
    // Steps are added to the clamped edge: 1050 - 100 = 950, the 50 points beyond the end having
    // been dropped.
    EXPECT_EQ(loop->movingEdge(), 950.0);  // while the pointer is back at 1000
    input.mouseDragged({-200, 100});
    EXPECT_EQ(loop->movingEdge(), 0.0);
    input.mouseUp({-200, 100});
    EXPECT_EQ(loop->getStartAudioIndex(), 0u);
    // The anchor stayed at 1000, and 1000 x 42 = 42000.
    EXPECT_EQ(loop->getStopAudioIndex(), 42000u);
}

TEST_F(LoopViewTest, TheWholeRangeShowsNoBandButOnePointLessDoes)
{
    enable(88200);
    input.mouseDown({0, 100});
    input.mouseDragged({1050, 100});
    input.mouseUp({1050, 100});
    EXPECT_TRUE(loop->isWholeRange());
    EXPECT_EQ(bandAlphaAt(500), 0);
    input.advanceTime(1);
    input.mouseDown({0, 100});
    input.mouseDragged({1049, 100});
    input.mouseUp({1049, 100});
    EXPECT_FALSE(loop->isWholeRange());
    // Full alpha is 255, and 0.2 x 255 = 51.
    EXPECT_NEAR(bandAlphaAt(500), 51, 1);  // 0.2 of full

    loop->resetLoopBounds();
    EXPECT_TRUE(loop->isWholeRange());
    EXPECT_EQ(bandAlphaAt(500), 0);
}

TEST_F(LoopViewTest, EdgesFollowFrameIndexesOnceALengthIsKnown)
{
    loop->setLoopIndexLow(300000);
    loop->setLoopIndexHigh(600000);
    EXPECT_EQ(loop->anchorEdge(), 0.0);  // no length yet: nothing changes
    EXPECT_EQ(loop->movingEdge(), 1050.0);

    // This makes 1050000 frames over 1050 points, so 1000 frames a point: index 300000 lands at
    // 300 and 600000 at 600.
    loop->setInterLEavedAudioLength(2100000);
    renderView(*loop);
    loop->setLoopIndexLow(300000);
    loop->setLoopIndexHigh(600000);
    EXPECT_DOUBLE_EQ(loop->anchorEdge(), 300.0);
    EXPECT_FLOAT_EQ(static_cast<float>(loop->movingEdge()), 600.0f);
    EXPECT_FALSE(loop->needsDisplay());  // the caller asks for the redraw
    EXPECT_EQ(loop->getInitialLowIndex(), 0u);
    EXPECT_EQ(loop->getInitialHighIndex(), 1050000u);
    EXPECT_TRUE(log.names.empty());
}

}
