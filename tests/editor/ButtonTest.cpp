/*
 * Drives a two-state image button with synthesised mouse events and checks its value, its drawn
 * pixels and the notifications it posts. The fixture writes small TIFF images to a scratch folder,
 * loads a pair into the button and shows the window. Tests then click in window coordinates or set
 * the value directly, and render the view to see which image appears. The log reads the button's
 * value during each post, which shows whether the change came first.
 */
#include "ControlTestSupport.h"

#include "editor/VLButton.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::editor;
using namespace quorvel::editor::test;

const std::string kFlipped = kButtonValueChangeNotification;
constexpr Rgba kOffColour{60, 64, 72, 255};
constexpr Rgba kOnColour{230, 150, 40, 255};

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp also skips the test body, so no test runs with images that were
        // not written.
        ASSERT_TRUE(Bitmap::writeTIFF(scratch.file("off.tiff"), {plate(90, 40, kOffColour)}));
        ASSERT_TRUE(Bitmap::writeTIFF(scratch.file("on.tiff"), {plate(90, 40, kOnColour)}));
        // A small toggle's lit image for pictures: a glowing dot.
        ASSERT_TRUE(Bitmap::writeTIFF(scratch.file("toggle-lit.tiff"), {Bitmap::draw(Size{26, 26}, 1.0, [](GraphicsContext& c) {
            c.fill(BezierPath::oval(Rect{3, 3, 20, 20}), Color::deviceRGB(0.90, 0.59, 0.16, 0.35));
            c.fill(BezierPath::oval(Rect{7, 7, 12, 12}), Color::deviceRGB(1.0, 0.72, 0.30, 1.0));
        })}));
        // Twice the size, on in its lower-left quarter only.
        Bitmap big(180, 80, Rgba{0, 0, 255, 255});
        // Pixel rows count from the top, so rows 40 to 79 are the lower half, while points in a
        // view count from the bottom.
        for (int row = 40; row < 80; ++row)
            for (int x = 0; x < 90; ++x)
                big.setPixel(x, row, kOnColour);
        ASSERT_TRUE(Bitmap::writeTIFF(scratch.file("on-large.tiff"), {big}));
        // A small toggle's lit image: green above, red below.
        Bitmap lit(13, 14, kGreen());
        for (int row = 7; row < 14; ++row)
            for (int x = 0; x < 13; ++x)
                lit.setPixel(x, row, Rgba{255, 0, 0, 255});
        ASSERT_TRUE(Bitmap::writeTIFF(scratch.file("toggle-on.tiff"), {lit}));

        // The button was built with the fixture, before these files existed, so its images are
        // loaded here.
        button->getResourceWithAltenate(scratch.file("off.tiff"), scratch.file("on.tiff"));
        window.show();
    }
    static Rgba kGreen() { return Rgba{0, 255, 0, 255}; }
    Rgba centreColour() { return renderView(*button).pixelAtPoint(8, 20); }  // beside the label

    const ScratchFolder scratch;
    // The members from here on depend on this order: the button needs the window, and the log
    // needs the button. Destruction runs in reverse, so the log stops observing before the window
    // goes.
    Window window{Rect{0, 0, 200, 100}, "button"};
    // The content view takes ownership; this pointer is for access and must not be deleted.
    VLButton* button = window.contentView()->addSubview(std::make_unique<VLButton>(Rect{10, 10, 90, 40}));
    EventSynthesizer input{window};
    // The reading is taken while the notification is being posted, so it holds the value observers
    // see at that moment.
    NotificationLog log{button, [this] { return static_cast<double>(button->getButtonValue()); }};
};

TEST_F(ButtonTest, EveryPressFlipsAndPostsAfterTheFlip)
{
    EXPECT_EQ(button->resourcePixelWidth(), 90u);
    EXPECT_EQ(button->resourcePixelHeight(), 40u);
    EXPECT_EQ(centreColour(), kOffColour);
    // The button's origin is (10, 10), so this window point is (40, 20) inside it.
    input.click({50, 30});
    EXPECT_EQ(button->getButtonValue(), 1);
    EXPECT_EQ(centreColour(), kOnColour);
    // Moving the clock on keeps the next click from joining this one as a double click; the pair
    // further down has no such step between its clicks.
    input.advanceTime(1);
    input.click({50, 30});
    EXPECT_EQ(button->getButtonValue(), 0);
    // A double click is two presses.
    input.advanceTime(1);
    input.click({50, 30});
    input.click({50, 30});
    EXPECT_EQ(button->getButtonValue(), 0);
    EXPECT_EQ(log.names, std::vector<std::string>(4, kFlipped));
    EXPECT_EQ(log.readings, (std::vector<double>{1, 0, 1, 0}));
}

TEST_F(ButtonTest, DraggingAfterThePressChangesNothingFurther)
{
    input.mouseDown({50, 30});
    // This point lies outside the button, which spans 10 to 100 by 10 to 50. The next drag returns
    // inside and the release is outside again, yet the value from the press stays.
    input.mouseDragged({150, 90});
    input.mouseDragged({20, 20});
    input.mouseUp({190, 90});
    EXPECT_EQ(button->getButtonValue(), 1);
    EXPECT_EQ(log.names.size(), 1u);
}

TEST_F(ButtonTest, SetButtonValueNeverPostsAndAnOddStateShowsNothing)
{
    renderView(*button);
    button->setButtonValue(1);
    EXPECT_TRUE(button->needsDisplay());
    EXPECT_EQ(centreColour(), kOnColour);
    button->setButtonValue(2);
    // State 2 has no image, so the rendered pixel stays fully transparent.
    EXPECT_EQ(centreColour().a, 0);
    EXPECT_TRUE(log.names.empty());
    input.click({50, 30});  // any state but 1 becomes 1
    EXPECT_EQ(button->getButtonValue(), 1);
}

TEST_F(ButtonTest, TheDefaultImagesPixelSizeCropsTheAlternateImage)
{
    button->getResourceWithAltenate(scratch.file("off.tiff"), scratch.file("on-large.tiff"));
    button->setButtonValue(1);
    const Bitmap shown = renderView(*button);
    // Only the lower-left 90 × 40 of the 180 × 80 image is drawn, at full frame.
    EXPECT_EQ(shown.pixelAtPoint(5, 5), kOnColour);
    // This point tells cropping from scaling: if the whole image were shrunk to 90 × 40, it would
    // fall in the blue upper right.
    EXPECT_EQ(shown.pixelAtPoint(85, 35), kOnColour);
}

TEST_F(ButtonTest, WithoutADefaultImageStateZeroShowsNothingAndStateOneTheWholeAlternate)
{
    VLButton* toggle = window.contentView()->addSubview(std::make_unique<VLButton>(Rect{120, 10, 26, 26}));
    toggle->getResourceWithAltenate("", scratch.file("toggle-on.tiff"));
    EXPECT_EQ(toggle->resourcePixelWidth(), 0u);
    EXPECT_EQ(renderView(*toggle).pixelAtPoint(13, 13).a, 0);
    // The centre of the toggle: its origin (120, 10) plus (13, 13).
    input.click({133, 23});
    EXPECT_EQ(toggle->getButtonValue(), 1);
    const Bitmap lit = renderView(*toggle);
    // The 13 × 14 image fills the 26 × 26 frame, so its green upper half is near y = 24 and its
    // red lower half near y = 1. With no default image there is no pixel size to crop to.
    EXPECT_EQ(lit.pixelAtPoint(13, 24), kGreen());
    EXPECT_EQ(lit.pixelAtPoint(13, 1), (Rgba{255, 0, 0, 255}));
}

TEST_F(ButtonTest, PictureOfBothStates)
{
    struct DarkFace : View {
        using View::View;
        // A dark ground shows through the plates' transparent corners and around the glowing dot.
        void drawRect(const Rect& r, GraphicsContext& c) override { c.fillRect(r, Color::deviceRGB(0.11, 0.12, 0.14, 1)); }
    };
    DarkFace row(Rect{0, 0, 2 * 90 + 2 * 26 + 30, 40});
    auto* off = row.addSubview(std::make_unique<VLButton>(Rect{0, 0, 90, 40}));
    auto* on = row.addSubview(std::make_unique<VLButton>(Rect{90, 0, 90, 40}));
    auto* toggleOff = row.addSubview(std::make_unique<VLButton>(Rect{195, 7, 26, 26}));
    auto* toggleOn = row.addSubview(std::make_unique<VLButton>(Rect{226, 7, 26, 26}));
    for (VLButton* b : {off, on})
        b->getResourceWithAltenate(scratch.file("off.tiff"), scratch.file("on.tiff"));
    // With no default image, the toggle left at 0 draws nothing, and its place in the picture
    // shows the bare ground.
    for (VLButton* b : {toggleOff, toggleOn})
        b->getResourceWithAltenate("", scratch.file("toggle-lit.tiff"));
    on->setButtonValue(1);
    toggleOn->setButtonValue(1);
    // The picture is meant for viewing; the test itself requires only that it can be written.
    ASSERT_TRUE(renderView(row).writePNG(picturePath("button-off-on-toggle-off-on.png")));
}

}
