/*
 * Feeds synthetic mouse, tool tip and file drop input to shown windows and checks which view
 * receives it, in which coordinates and with what click count. The fixture holds a window with two
 * overlapping views that record their events, and the drop and button tests build windows of their
 * own. Points given to EventSynthesizer are in window coordinates with y pointing up. Its time is
 * moved on by hand with advanceTime, so click counting needs no real waiting.
 */
#include "UiTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/AssertionHandler.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/PushButton.h"
#include "platform/ui/SystemLog.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quorvel::ui;

// A copy of the event details a test compares later, with the position already converted to the
// recording view's own coordinates.
struct Recorded {
    EventType type;
    Point inView;
    Point screen;
    int clicks;
};

// Stores the five kinds of mouse event it overrides and passes none of them on, so an event
// recorded here goes no further up the view tree.
class RecordingView : public View {
public:
    using View::View;
    std::vector<Recorded> events;
    bool throwOnDown = false;

    void mouseDown(const MouseEvent& e) override
    {
        // Recording comes before the failure, so a press whose handler fails is still in events.
        record(e);
        if (throwOnDown)
            AssertionHandler::currentHandler().handleFailureInMethod("mouseDown", this, "EventTest.cpp", __LINE__,
                                                                     "a handler failed");
    }
    void mouseDragged(const MouseEvent& e) override { record(e); }
    void mouseUp(const MouseEvent& e) override { record(e); }
    void mouseEntered(const MouseEvent& e) override { record(e); }
    void mouseExited(const MouseEvent& e) override { record(e); }

private:
    void record(const MouseEvent& e)
    {
        // A null view stands for the window here, so the window position is turned into this
        // view's coordinates: x 145 becomes 5 in a view starting at 140.
        events.push_back(Recorded{e.type(), convertPointFromView(e.locationInWindow(), nullptr), e.screenLocation(),
                                  e.clickCount()});
    }
};

// Collects system log messages while it is in scope. The sink holds a pointer to this object, so
// the object must stay where it is, and the destructor has to put the previous sink back before
// lines goes away.
class LogCapture {
public:
    LogCapture()
    {
        previous_ = setSystemLogSinkForTesting([this](std::string_view m) { lines.emplace_back(m); });
    }
    ~LogCapture() { setSystemLogSinkForTesting(previous_); }
    std::vector<std::string> lines;

private:
    SystemLogSink previous_;
};

// Members are initialised in order of declaration, so the window must stay first: the synthesizer
// and both views are built from it. The content view owns the two views, and left and right only
// point at them. They overlap from x 140 to 150, where right is on top because it was added later.
struct EventFixture : ::testing::Test {
    Window window{Rect{100, 100, 300, 200}, "events"};
    EventSynthesizer input{window};
    RecordingView* left = window.contentView()->addSubview(std::make_unique<RecordingView>(Rect{0, 0, 150, 200}));
    RecordingView* right = window.contentView()->addSubview(std::make_unique<RecordingView>(Rect{140, 0, 160, 200}));
    void SetUp() override { window.show(); }
};

TEST_F(EventFixture, PressDragAndReleaseGoToThePressedViewWithClickCountsAndScreenPoints)
{
    input.mouseDown({145, 50});     // the overlap: the later view
    input.mouseDragged({145, 80});  // up
    input.mouseDragged({20, -40});  // far outside the view and below the window
    input.mouseUp({20, -40});
    ASSERT_EQ(right->events.size(), 4u);
    EXPECT_TRUE(left->events.empty());
    EXPECT_EQ(right->events[0].type, EventType::LeftMouseDown);
    EXPECT_EQ(right->events[0].inView, (Point{5, 50}));
    EXPECT_EQ(right->events[0].clicks, 1);
    // The view that took the press keeps getting the drag outside its bounds, so positions can be
    // negative: (20, -40) less the origin (140, 0) is (-120, -40).
    EXPECT_EQ(right->events[2].inView, (Point{-120, -40}));
    EXPECT_EQ(right->events[3].type, EventType::LeftMouseUp);
    // The screen's y axis points up as well.
    EXPECT_DOUBLE_EQ(right->events[1].screen.y - right->events[0].screen.y, 30.0);
    EXPECT_DOUBLE_EQ(right->events[2].screen.x - right->events[0].screen.x, -125.0);
    EXPECT_EQ(right->events[0].screen, window.convertPointToScreen({145, 50}));
}

TEST_F(EventFixture, QuickPressesCountUpAndAPauseStartsAgain)
{
    for (int i = 0; i < 3; ++i)
        input.click({50, 50});
    // Just over the double-click interval, so the next press starts a new count.
    input.advanceTime(EventSynthesizer::doubleClickInterval() + 0.1);
    input.click({50, 50});
    input.click({90, 50});  // too far from the last press
    std::vector<int> downs;
    // Each click records a press and a release, and only the presses are compared.
    for (const auto& e : left->events)
        if (e.type == EventType::LeftMouseDown)
            downs.push_back(e.clicks);
    // Three quick presses count 1, 2, 3. The press after the pause and the one 40 points away each
    // start again at 1.
    EXPECT_EQ(downs, (std::vector<int>{1, 2, 3, 1, 1}));
}

TEST_F(EventFixture, UnhandledEventsGoToTheSuperview)
{
    View* plain = left->addSubview(std::make_unique<View>(Rect{10, 10, 20, 20}));
    (void)plain;
    input.click({15, 15});
    ASSERT_EQ(left->events.size(), 2u);
    // The position is relative to left, which starts at the window's origin. In the small view's
    // own coordinates it would be (5, 5).
    EXPECT_EQ(left->events[0].inView, (Point{15, 15}));
}

TEST_F(EventFixture, TrackingRectanglesReportEnteringAndLeaving)
{
    // The rectangle spans y 10 to 110, so the first move is below it, the second enters, the third
    // stays inside and the fourth leaves at x 120. The moves themselves are not recorded, which
    // leaves two events.
    left->addTrackingRect(Rect{0, 10, 100, 100}, left, nullptr, false);
    input.mouseMoved({50, 5});
    input.mouseMoved({50, 50});
    input.mouseMoved({60, 60});
    input.mouseMoved({120, 60});
    ASSERT_EQ(left->events.size(), 2u);
    EXPECT_EQ(left->events[0].type, EventType::MouseEntered);
    EXPECT_EQ(left->events[1].type, EventType::MouseExited);
}

TEST_F(EventFixture, ToolTipsComeFromTheViewUnderThePointerOrItsSuperviews)
{
    left->setToolTip("/sounds/loop.wav");
    View* child = left->addSubview(std::make_unique<View>(Rect{10, 10, 20, 20}));
    (void)child;
    // The child has no tip of its own, so the one set on left is found. The second point lies over
    // right, which has none.
    EXPECT_EQ(input.toolTipAt({15, 15}), "/sounds/loop.wav");
    EXPECT_EQ(input.toolTipAt({200, 15}), "");
}

class DropView : public View {
public:
    using View::View;
    std::vector<std::string> dropped;
    unsigned draggingEntered(const DraggingInfo&) override { return kDragOperationCopy; }
    bool performDragOperation(const DraggingInfo& info) override
    {
        // The names are kept before the answer is given, so a refused drop shows up here too.
        dropped = info.filenames();
        return accept;
    }
    bool accept = true;
};

TEST(Drop, GoesToTheNearestRegisteredViewUnderThePointer)
{
    Window window(Rect{0, 0, 200, 200});
    auto* face = window.contentView()->addSubview(std::make_unique<DropView>(Rect{0, 0, 200, 200}));
    face->registerForDraggedTypes({kFilenamesPboardType});
    // This view covers the first drop point, so the drop has to pass through it to reach face.
    face->addSubview(std::make_unique<View>(Rect{50, 50, 50, 50}));  // registers for nothing
    window.show();
    EventSynthesizer input(window);

    auto result = input.dropFiles({60, 60}, {"/tmp/a.wav", "/tmp/b.wav"});
    EXPECT_EQ(result.enteredOperation, kDragOperationCopy);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(face->dropped, (std::vector<std::string>{"/tmp/a.wav", "/tmp/b.wav"}));

    face->accept = false;
    EXPECT_FALSE(input.dropFiles({10, 10}, {"/tmp/c.wav"}).accepted);
    EXPECT_EQ(face->dropped, (std::vector<std::string>{"/tmp/c.wav"}));
}

TEST_F(EventFixture, AnExceptionFromAHandlerIsLoggedAndTheWindowGoesOn)
{
    LogCapture log;
    left->throwOnDown = true;
    input.mouseDown({50, 50});
    input.mouseUp({50, 50});
    // One line comes from the assertion handler and one from the exception it raises.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("*** Assertion failure in mouseDown"), std::string::npos);
    EXPECT_NE(log.lines[0].find("EventTest.cpp"), std::string::npos);
    EXPECT_NE(log.lines[1].find("a handler failed"), std::string::npos);
    left->throwOnDown = false;
    input.advanceTime(1);
    input.click({50, 50});
    // Two events come from the failed press and its release and two from the later click, so the
    // failure lost nothing.
    EXPECT_EQ(left->events.size(), 4u);
}

TEST(PushButton, SendsItsActionWhenReleasedOverIt)
{
    Window window(Rect{0, 0, 200, 100});
    auto* button = window.contentView()->addSubview(std::make_unique<PushButton>(Rect{10, 10, 80, 30}, "Load"));
    int pressed = 0;
    button->setAction([&](View& sender) {
        EXPECT_EQ(&sender, button);
        ++pressed;
    });
    window.show();
    EventSynthesizer input(window);
    input.click({50, 20});
    EXPECT_EQ(pressed, 1);
    input.advanceTime(1);
    input.mouseDown({50, 20});
    EXPECT_TRUE(button->isHighlighted());
    // The button spans x 10 to 90 and y 10 to 40, so this point is well outside it.
    input.mouseDragged({150, 80});
    input.mouseUp({150, 80});  // released elsewhere: cancelled
    EXPECT_EQ(pressed, 1);
}

}
