// The controls driven the way a user's mouse drives them: through Qt's window-system
// input on a shown window (tests/support/WindowInput.h), so that Qt itself makes the
// double-click events, the drags and the wheel turns the toolkit receives.

#include "ControlTestSupport.h"

#include "WindowInput.h"
#include "editor/LoopView.h"
#include "editor/VLButton.h"
#include "editor/VLKnob.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace quorvel::editor;
using namespace quorvel::editor::test;
using quorvel::test::WindowInput;
using Phase = quorvel::ui::ScrollWheelEvent::Phase;

const std::string kChanged = kknobValueChangedNotification;
const std::string kReset = kknobValueResetToDefaultNotification;
const std::string kEnded = kknobMovementEndedNotification;
const std::string kFlipped = kButtonValueChangeNotification;

// Runs the event loop until the condition holds or ten seconds pass.
bool waitFor(const std::function<bool()>& condition)
{
    // A steady clock keeps the limit at ten seconds even if the system time is changed. The
    // condition is tested before the deadline, so one that already holds returns without running
    // the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Application::shared().processEvents();
    }
    return true;
}

// The image files are made once for the whole suite, while the window, controls and logs are new
// for each test, so no value or notification carries over.
class RealInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps test processes that run side by side from deleting each
        // other's images.
        folder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("quorvel-real-input-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*folder);
        ASSERT_TRUE(Bitmap::writeTIFF((*folder / "strip.tiff").string(), {knobStrip(101, 90)}));
        ASSERT_TRUE(Bitmap::writeTIFF((*folder / "off.tiff").string(), {plate(90, 40, Rgba{60, 64, 72, 255})}));
        ASSERT_TRUE(Bitmap::writeTIFF((*folder / "on.tiff").string(), {plate(90, 40, Rgba{230, 150, 40, 255})}));
    }
    static void TearDownTestSuite()
    {
        // With an error code passed in, a failed removal does not throw out of the tear-down.
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        delete folder;
    }
    static std::string file(const char* name) { return (*folder / name).string(); }

    void SetUp() override
    {
        // The window's view takes ownership; the pointer that comes back is borrowed and valid
        // only as long as the window is.
        knob = window.contentView()->addSubview(std::make_unique<VLKnob>(Rect{10, 100, 90, 90}, file("strip.tiff")));
        button = window.contentView()->addSubview(std::make_unique<VLButton>(Rect{120, 120, 90, 40}));
        button->getResourceWithAltenate(file("off.tiff"), file("on.tiff"));
        loop = window.contentView()->addSubview(std::make_unique<LoopView>(Rect{0, 4, 1050, 60}));
        loop->setCanSelectArea(true);
        // The length counts interleaved floats, so this is 105000 frames. Over a view 1050 points
        // wide that makes 100 frames a point.
        loop->setInterLEavedAudioLength(2 * 105000);
        window.show();
        input = std::make_unique<WindowInput>(window);
        // The logs come last, after the controls are set up, so they start empty.
        knobLog = std::make_unique<NotificationLog>(knob, [this] { return double(knob->getKnobValue()); });
        buttonLog = std::make_unique<NotificationLog>(button, [this] { return double(button->getButtonValue()); });
    }

    static std::filesystem::path* folder;
    // Both points are the centres of their controls: 10 + 45 and 100 + 45 for the knob, 120 + 45
    // and 120 + 20 for the button.
    static constexpr Point kKnob{55, 145};
    static constexpr Point kButton{165, 140};

    // Declared before the input and the logs, so it is destroyed after them; they refer to the
    // window and the controls it owns.
    Window window{Rect{100, 100, 1050, 220}, "real input"};
    VLKnob* knob = nullptr;
    VLButton* button = nullptr;
    LoopView* loop = nullptr;
    std::unique_ptr<WindowInput> input;
    std::unique_ptr<NotificationLog> knobLog;
    std::unique_ptr<NotificationLog> buttonLog;
};

std::filesystem::path* RealInputTest::folder = nullptr;

TEST_F(RealInputTest, KnobDragMovesAFramePerPointAndADoubleClickAsksForTheDefaultOnItsSecondPress)
{
    input->press(kKnob);
    input->drag(kKnob, Point{kKnob.x, kKnob.y + 20});
    input->release(Point{kKnob.x, kKnob.y + 20});
    EXPECT_NEAR(knob->value(), 0.1 + 20.0 / 101.0, 1e-9);
    // Twenty points give twenty changes, and the release adds one end. The press alone reports
    // nothing.
    ASSERT_EQ(knobLog->names.size(), 21u);
    EXPECT_EQ(knobLog->names.back(), kEnded);

    knobLog->names.clear();
    input->doubleClick(kKnob);
    // The first click moves nothing but still ends a movement. The second press asks for the
    // default and its release ends again.
    EXPECT_EQ(knobLog->names, (std::vector<std::string>{kEnded, kReset, kEnded}));

    // The third press of a triple click is a click of its own.
    knobLog->names.clear();
    input->tripleClick(kKnob);
    EXPECT_EQ(knobLog->names, (std::vector<std::string>{kEnded, kReset, kEnded, kEnded}));
}

TEST_F(RealInputTest, ShiftDragMovesATenthAsFarFromWhereTheValueIs)
{
    const double start = knob->value();
    input->press(kKnob);
    input->drag(kKnob, Point{kKnob.x, kKnob.y + 10});               // plain: 10 frames
    // Thirty points at a tenth of the speed are three frames, counted from the value reached so
    // far and not from where the press began.
    input->drag(Point{kKnob.x, kKnob.y + 10}, Point{kKnob.x, kKnob.y + 40}, kShiftKeyMask);  // fine: 3 frames
    const double afterFine = knob->value();
    input->drag(Point{kKnob.x, kKnob.y + 40}, Point{kKnob.x, kKnob.y + 30});  // plain again, down 10
    input->release(Point{kKnob.x, kKnob.y + 30});
    EXPECT_NEAR(afterFine, start + 10.0 / 101.0 + 3.0 / 101.0, 1e-9);
    // Ten frames up, three fine ones up and ten down leave three. Measuring from the press after
    // Shift is let go would give 30 instead.
    EXPECT_NEAR(knob->value(), start + 3.0 / 101.0, 1e-9);
    // No step jumped: each one moved a point's worth or a tenth of it.
    for (std::size_t i = 1; i + 1 < knobLog->readings.size(); ++i)
        EXPECT_LE(std::fabs(knobLog->readings[i] - knobLog->readings[i - 1]), 1.0 / 101.0 + 1e-6) << i;
}

TEST_F(RealInputTest, WheelMovesAFramePerNotchAsOneMovementEndedWhenItRests)
{
    input->wheel(kKnob, 1.0);
    input->wheel(kKnob, 1.0);
    input->wheel(kKnob, -0.5);  // a high-resolution wheel's half notch
    // The notches add up to 1 + 1 - 0.5 = 1.5 frames. A notch is 1/100 of the range, whereas a
    // point of a drag is 1/101.
    EXPECT_NEAR(knob->value(), 0.1 + 1.5 / 100.0, 1e-6);
    EXPECT_EQ(knobLog->names, (std::vector<std::string>{kChanged, kChanged, kChanged}));
    // No event marks the end of a wheel's movement, so the end comes some time after the last
    // notch and the loop has to run for it.
    ASSERT_TRUE(waitFor([&] { return knobLog->names.size() == 4; }));
    EXPECT_EQ(knobLog->names.back(), kEnded);

    // Shift: a tenth of a frame per notch; and the strip's ends hold.
    knobLog->names.clear();
    const double before = knob->value();
    input->wheel(kKnob, 1.0, kShiftKeyMask);
    EXPECT_NEAR(knob->value(), before + 0.1 / 100.0, 1e-6);
    input->wheel(kKnob, 500.0);
    // The value is held at exactly 1.0, however many notches are left over.
    EXPECT_EQ(knob->value(), 1.0);
    // A press ends the wheel's movement before its own begins.
    input->click(kKnob);
    EXPECT_EQ(knobLog->names, (std::vector<std::string>{kChanged, kChanged, kEnded, kEnded}));
}

TEST_F(RealInputTest, TouchpadScrollsInProportionAndEndsWhenLetGo)
{
    input->touchpad(kKnob, 0.0, Phase::began);
    input->touchpad(kKnob, 3.0, Phase::changed);
    input->touchpad(kKnob, 2.0, Phase::changed);
    EXPECT_NEAR(knob->value(), 0.1 + 5.0 / 100.0, 1e-6);
    input->touchpad(kKnob, 0.0, Phase::ended);
    // The gesture's own end closes the movement at once, without the wait a wheel needs. The two
    // events with no distance report no change.
    EXPECT_EQ(knobLog->names, (std::vector<std::string>{kChanged, kChanged, kEnded}));
}

TEST_F(RealInputTest, ToggleFlipsOnEveryPressOfADoubleClick)
{
    input->click(kButton);
    EXPECT_EQ(button->getButtonValue(), 1);
    input->doubleClick(kButton);
    EXPECT_EQ(buttonLog->names, (std::vector<std::string>{kFlipped, kFlipped, kFlipped}));
    // The single click switches on; the double click then switches off and on again. Three more
    // presses give 0, 1, 0, which leaves the button off after six flips.
    EXPECT_EQ(buttonLog->readings, (std::vector<double>{1, 0, 1}));
    input->tripleClick(kButton);
    EXPECT_EQ(button->getButtonValue(), 0);
    EXPECT_EQ(buttonLog->names.size(), 6u);
}

TEST_F(RealInputTest, LoopRegionFollowsADragAndAClickSelectsTheWholeSample)
{
    NotificationLog loopLog(loop);
    input->press(Point{300, 30});
    input->drag(Point{300, 30}, Point{600, 30});
    input->release(Point{600, 30});
    ASSERT_EQ(loopLog.names, (std::vector<std::string>{kSelectedAreaChangedNotification}));
    // At 100 frames a point, 300 and 600 become 30000 and 60000.
    EXPECT_EQ(loop->getStartAudioIndex(), 30000u);
    EXPECT_EQ(loop->getStopAudioIndex(), 60000u);
    // Both presses of a double click are selections of their own: a click each.
    input->doubleClick(Point{450, 30});
    // One selection from the drag and one from each press of the double click. A click without
    // movement replaces the region with the whole sample.
    EXPECT_EQ(loopLog.names.size(), 3u);
    EXPECT_EQ(loop->getStartAudioIndex(), 0u);
    EXPECT_EQ(loop->getStopAudioIndex(), 105000u);
}

} // namespace
