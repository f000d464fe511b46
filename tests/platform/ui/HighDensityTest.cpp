// A window on a screen of more than one device pixel per point (QT_SCALE_FACTOR=2 in
// the second run of this test) paints its views at that scale, which is what makes
// images draw their double-resolution page there.

#include "UiTestSupport.h"

#include "platform/ui/Application.h"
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

}
