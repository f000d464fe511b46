// The editor on the instrument, played through Qt's window-system input as a user's
// mouse plays it (tests/support/WindowInput.h): double clicks, the wheel and fine
// drags reach the parameters, the gestures and the read-out.

#include "EditorFixture.h"
#include "WindowInput.h"
#include "editor/Readout.h"
#include "editor/VLButton.h"
#include "editor/VLKnob.h"
#include "platform/ui/Application.h"
#include "plugin/QuorvelParameters.h"

#include <gtest/gtest.h>

#include <chrono>

namespace editortest {
namespace {

using namespace quorvel;
namespace ui = quorvel::ui;

class EditorInputTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A fatal check inside openEditor returns only from openEditor, so the failure is passed
        // on here before window is dereferenced.
        ASSERT_NO_FATAL_FAILURE(openEditor());
        mouse = std::make_unique<quorvel::test::WindowInput>(*window);
    }
    void TearDown() override
    {
        // The input refers to the window, which the base class destroys next.
        mouse.reset();
        EditorTest::TearDown();
    }
    // Runs the event loop until the condition holds (ten seconds at most).
    bool waitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested first, so one that already holds returns without turning the
        // loop.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ui::Application::shared().processEvents();
        }
        return true;
    }

    std::unique_ptr<quorvel::test::WindowInput> mouse;
};

// Window points with y growing upward, so dragging to a larger y turns a knob up.
constexpr ui::Point kVolume{1000, 420};
constexpr ui::Point kGrainSize{40, 270};
constexpr ui::Point kGranularMode{173, 304};

TEST_F(EditorInputTest, ADoubleClickOnAKnobResetsItsParameterAndTheKnobFollows)
{
    // Moved off the default of 0.33 so the reset can be seen. The recorder starts after this
    // change is delivered and does not hear it.
    setParameterAsHost(kParam_Volume, 0.9f);
    deliverEvents();
    EventRecorder host(unit);
    mouse->doubleClick(kVolume);
    EXPECT_FLOAT_EQ(parameter(kParam_Volume), 0.33f);
    // The read-out is ten times the base-10 logarithm: 10 * log10(0.33) = -4.81.
    EXPECT_EQ(readoutText(), "\n volume \n -4.81 dB \n");
    // The knob may follow later than the parameter, hence the wait.
    ASSERT_TRUE(waitFor([&] { return view->knobFor(kParam_Volume)->getKnobValue() == 0.33f; }));
    // Each release sends an end, drag or not; begins come with movement, and there was none.
    EXPECT_EQ(host.count(kAudioUnitEvent_EndParameterChangeGesture, kParam_Volume), 2);
    EXPECT_EQ(host.count(kAudioUnitEvent_BeginParameterChangeGesture, kParam_Volume), 0);
}

TEST_F(EditorInputTest, AToggleClickedTwiceQuicklyFlipsTwice)
{
    // Two flips bring the mode back to 0, its starting value; a swallowed second click would leave
    // 1.
    mouse->doubleClick(kGranularMode);
    EXPECT_EQ(parameter(kParam_GranularMode), 0.0f);
    EXPECT_EQ(readoutText(), "\n Granulation Mode : \n fixed\n");
    EXPECT_EQ(view->granularModeState(), 0.0f);
    mouse->click(kGranularMode);
    EXPECT_EQ(parameter(kParam_GranularMode), 1.0f);
    EXPECT_EQ(readoutText(), "\n Granulation Mode : \n free\n");
}

TEST_F(EditorInputTest, TheWheelIsOneGestureForTheHostAndTheReadoutFollowsIt)
{
    VLKnob* knob = view->knobFor(kParam_GrainSize);
    const float start = knob->getKnobValue();
    EventRecorder host(unit);
    mouse->wheel(kGrainSize, 1.0);
    mouse->wheel(kGrainSize, 1.0);
    const float moved = knob->getKnobValue();
    EXPECT_GT(moved, start);
    EXPECT_FLOAT_EQ(parameter(kParam_GrainSize), moved);
    EXPECT_EQ(readoutText(), quorvel::readout::knobReadout(kParam_GrainSize, moved, {0, 0, moved, 0}));
    // The end is not tied to a wheel step, so it is waited for.
    ASSERT_TRUE(waitFor([&] { return host.count(kAudioUnitEvent_EndParameterChangeGesture, kParam_GrainSize) == 1; }));
    // A begin notice with every step, as a drag sends them, and one end.
    EXPECT_EQ(host.count(kAudioUnitEvent_BeginParameterChangeGesture, kParam_GrainSize), 2);
    ASSERT_FALSE(host.events.empty());
    // An end in last place shows that no value change was sent after it.
    EXPECT_EQ(host.events.back().type, kAudioUnitEvent_EndParameterChangeGesture);
}

TEST_F(EditorInputTest, AShiftDragMovesTheParameterATenthAsFar)
{
    VLKnob* knob = view->knobFor(kParam_GrainSize);
    const double frames = knob->frameCount();
    const float start = knob->getKnobValue();
    mouse->press(kGrainSize);
    // With shift held, 20 points count as 2 frames, so the value rises by 2 / frames.
    mouse->drag(kGrainSize, ui::Point{kGrainSize.x, kGrainSize.y + 20}, ui::kShiftKeyMask);
    // Read before the release: the parameter and the read-out have to follow during the drag.
    const float moved = parameter(kParam_GrainSize);
    EXPECT_EQ(readoutText(), quorvel::readout::knobReadout(kParam_GrainSize, moved, {0, 0, moved, 0}));
    mouse->release(ui::Point{kGrainSize.x, kGrainSize.y + 20});
    EXPECT_NEAR(moved, start + 2.0 / frames, 1e-5);
}

} // namespace
} // namespace editortest
