// A window on a screen of more than one device pixel per point (QT_SCALE_FACTOR=2 in
// the second run of this test) paints its views at that scale, which is what makes
// images draw their double-resolution page there.

#include "UiTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace quorvel::ui;
using namespace quorvel::ui::test;

TEST(HighDensityWindow, PaintsItsViewsAtTheScreensScale)
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const double expected = factor != nullptr ? std::stod(factor) : 1.0;
    Window window(Rect{50, 50, 120, 80});
    double seen = 0.0;
    window.contentView()->addSubview(std::make_unique<DrawingView>(
        Rect{10, 10, 50, 50}, [&](const Rect&, GraphicsContext& context) { seen = context.backingScaleFactor(); }));
    window.show();
    EXPECT_TRUE(Application::shared().runUntil([&] { return seen > 0.0; }, 5.0));
    EXPECT_EQ(window.backingScaleFactor(), expected);
    EXPECT_EQ(seen, expected);
}

TEST(HighDensityWindow, ShowsTheDoubleResolutionPageOnlyWhereThereAreTwoPixelsPerPoint)
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const bool dense = factor != nullptr && std::stod(factor) >= 2.0;
    auto image = Image::fromBitmaps({Bitmap(10, 10, kRed), Bitmap(20, 20, kGreen)});
    ASSERT_TRUE(image);
    Window window(Rect{50, 50, 40, 40});
    window.contentView()->addSubview(std::make_unique<DrawingView>(Rect{0, 0, 40, 40}, [&](const Rect&, GraphicsContext& c) {
        image->drawInRect(c, Rect{0, 0, 40, 40}, Rect{}, CompositingOperation::Copy, 1.0);
    }));
    window.show();
    const Bitmap shown = window.snapshot();
    EXPECT_EQ(shown.width(), dense ? 80 : 40);
    EXPECT_EQ(shown.pixelAtPoint(shown.width() / 2, shown.height() / 2), dense ? kGreen : kRed);
}

}
