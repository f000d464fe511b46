/*
 * Draws images, paths and text into off-screen bitmaps and checks chosen pixels. Most tests pass a
 * closure to a helper that wraps it in a view, renders the view at a given scale and returns the
 * bitmap. Two ways of reading pixels are mixed on purpose: pixelAtPoint counts y from the bottom,
 * as the drawing calls do, while pixel counts rows from the top. Image pages are built in memory
 * or written to a scratch folder and loaded back.
 */
#include "ScratchFolder.h"
#include "UiTestSupport.h"

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace quorvel::ui;
using namespace quorvel::ui::test;

// Top half red, bottom half blue, 10 × 20 pixels.
std::shared_ptr<Image> redOverBlue() { return Image::fromBitmaps({bands(10, {kRed, kBlue}, 10)}); }

// Renders before it returns, so the closure may capture the caller's locals by reference. The
// bitmap measures size times scale: a 10 × 8 view at 2.0 comes out 20 pixels wide.
Bitmap drawn(Size size, double scale, std::function<void(const Rect&, GraphicsContext&)> drawing)
{
    DrawingView view(Rect{0, 0, size.width, size.height}, std::move(drawing));
    return renderView(view, scale);
}

TEST(Drawing, ImageSubRectanglesAreMeasuredFromTheImageBottom)
{
    auto image = redOverBlue();
    ASSERT_TRUE(image);
    const Bitmap lower = drawn({20, 20}, 1.0, [&](const Rect&, GraphicsContext& c) {
        // The source covers y 0 to 10, which is the blue half because the first band of the
        // picture is at the top. It is doubled in both directions to fill the destination.
        image->drawInRect(c, Rect{0, 0, 20, 20}, Rect{0, 0, 10, 10}, CompositingOperation::SourceOver, 1.0);
    });
    const Bitmap upper = drawn({20, 20}, 1.0, [&](const Rect&, GraphicsContext& c) {
        image->drawInRect(c, Rect{0, 0, 20, 20}, Rect{0, 10, 10, 10}, CompositingOperation::SourceOver, 1.0);
    });
    // Samples near the bottom, in the middle and near the top show that one colour fills the whole
    // height and nothing of the other half leaks in.
    for (int y : {1, 10, 18}) {
        EXPECT_EQ(lower.pixelAtPoint(10, y), kBlue) << y;
        EXPECT_EQ(upper.pixelAtPoint(10, y), kRed) << y;
    }
}

TEST(Drawing, PartsOfTheSourceOutsideTheImageDrawNothing)
{
    auto image = redOverBlue();
    // The source reaches 10 points below the image: the lower half of the
    // destination stays empty, the upper half shows the image's lower half.
    const Bitmap b = drawn({20, 40}, 1.0, [&](const Rect&, GraphicsContext& c) {
        // 20 points of source fill 40 of destination, so each source point covers two. Destination
        // y 5 maps to source -7.5, below the image, and y 30 maps to source 5, in the blue half.
        image->drawInRect(c, Rect{0, 0, 20, 40}, Rect{0, -10, 10, 20}, CompositingOperation::SourceOver, 1.0);
    });
    EXPECT_EQ(b.pixelAtPoint(10, 5), kNone);
    EXPECT_EQ(b.pixelAtPoint(10, 30), kBlue);
    // Wholly outside: nothing at all.
    const Bitmap none = drawn({20, 20}, 1.0, [&](const Rect&, GraphicsContext& c) {
        // The image is 20 points high, so a source starting at y 40 lies entirely above it.
        image->drawInRect(c, Rect{0, 0, 20, 20}, Rect{0, 40, 10, 10}, CompositingOperation::SourceOver, 1.0);
    });
    EXPECT_EQ(none.pixelAtPoint(10, 10), kNone);
}

TEST(Drawing, AZeroSourceRectangleMeansTheWholeImage)
{
    auto image = redOverBlue();
    const Bitmap b = drawn({10, 40}, 1.0, [&](const Rect&, GraphicsContext& c) {
        // The whole 10 × 20 image is stretched to 40 high, so each band covers 20 points: y 5
        // comes from source 2.5, blue, and y 35 from 17.5, red.
        image->drawInRect(c, Rect{0, 0, 10, 40}, Rect{}, CompositingOperation::SourceOver, 1.0);
    });
    EXPECT_EQ(b.pixelAtPoint(5, 5), kBlue);
    EXPECT_EQ(b.pixelAtPoint(5, 35), kRed);
}

TEST(Drawing, CopyReplacesWhatIsBelowAndSourceOverBlendsAtTheFraction)
{
    const Rgba halfRed{255, 0, 0, 128};
    auto image = Image::fromBitmaps({Bitmap(4, 4, halfRed)});
    // Lays down opaque blue first, then the half-transparent red with the given operation and
    // fraction, and returns one inner pixel of the result.
    auto over = [&](CompositingOperation operation, double fraction) {
        return drawn({4, 4}, 1.0, [&, operation, fraction](const Rect&, GraphicsContext& c) {
            c.fillRect(Rect{0, 0, 4, 4}, Color::deviceRGB(0, 0, 1, 1));
            image->drawInRect(c, Rect{0, 0, 4, 4}, Rect{}, operation, fraction);
        }).pixelAtPoint(2, 2);
    };
    const Rgba copied = over(CompositingOperation::Copy, 1.0);
    // Copy discards the blue and keeps the image's own alpha. Red stays 255 at alpha 128, so
    // pixels are read back with colour not multiplied by alpha.
    EXPECT_EQ(copied.r, 255);
    EXPECT_EQ(copied.b, 0);
    EXPECT_NEAR(copied.a, 128, 1);
    // Alpha 128 of 255 is about 0.502: red becomes 255 × 0.502 = 128 and the blue below keeps 255
    // × 0.498 = 127.
    const Rgba blended = over(CompositingOperation::SourceOver, 1.0);
    EXPECT_EQ(blended.a, 255);
    EXPECT_NEAR(blended.r, 128, 2);
    EXPECT_NEAR(blended.b, 127, 2);
    // The fraction multiplies the alpha: 0.502 × 0.5 = 0.251, which leaves red at 64 and blue at
    // 191.
    const Rgba faint = over(CompositingOperation::SourceOver, 0.5);
    EXPECT_NEAR(faint.r, 64, 2);
    EXPECT_NEAR(faint.b, 191, 2);
}

TEST(Drawing, ATiffsDoubleResolutionPageIsDrawnOnHighDensityOutputOnly)
{
    const quorvel::test::ScratchFolder scratch;
    const std::string path = scratch.file("two-pages.tiff");
    // The second page is exactly twice the first in both directions, which is what makes it count
    // as the double-resolution copy. The two colours tell which page was drawn.
    ASSERT_TRUE(Bitmap::writeTIFF(path, {Bitmap(10, 8, kRed), Bitmap(20, 16, kGreen)}));
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->representations().size(), 2u);
    EXPECT_EQ(image->representations()[0].pixelsWide, 10);
    EXPECT_EQ(image->representations()[0].pixelsHigh, 8);
    // The drawing size follows the first page; the larger page adds detail, not size.
    EXPECT_EQ(image->size(), (Size{10, 8}));
    auto draw = [&](const Rect&, GraphicsContext& c) {
        image->drawInRect(c, Rect{0, 0, 10, 8}, Rect{0, 0, 10, 8}, CompositingOperation::SourceOver, 1.0);
    };
    const Bitmap normal = drawn({10, 8}, 1.0, draw);
    const Bitmap dense = drawn({10, 8}, 2.0, draw);
    EXPECT_EQ(normal.width(), 10);
    EXPECT_EQ(dense.width(), 20);
    EXPECT_EQ(normal.pixelAtPoint(5, 4), kRed);
    EXPECT_EQ(dense.pixelAtPoint(10, 8), kGreen);

    // A second page of any other size is not a sharper copy and is not used.
    ASSERT_TRUE(Bitmap::writeTIFF(path, {Bitmap(10, 8, kRed), Bitmap(30, 24, kGreen)}));
    // 30 × 24 is three times the first page, so this image must report no double-resolution copy.
    auto odd = Image::fromFile(path);
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->hasDoubleResolutionRepresentation());
    EXPECT_FALSE(Image::fromFile(scratch.file("no-such-image.tiff")));
}

TEST(Drawing, TiffRoundTripKeepsTranslucentColours)
{
    const quorvel::test::ScratchFolder scratch;
    const std::string path = scratch.file("translucent.tiff");
    const Rgba colour{200, 100, 50, 128};
    ASSERT_TRUE(Bitmap::writeTIFF(path, {Bitmap(3, 3, colour)}));
    Bitmap back;
    ASSERT_TRUE(Bitmap::read(path, back));
    const Rgba p = back.pixel(1, 1);
    // The tolerance leaves room for storage multiplied by alpha: 200 at alpha 128 becomes 100 and
    // returns as 199. The alpha itself has to be exact.
    EXPECT_NEAR(p.r, 200, 2);
    EXPECT_NEAR(p.g, 100, 2);
    EXPECT_NEAR(p.b, 50, 2);
    EXPECT_EQ(p.a, 128);
}

TEST(Drawing, PathsAndRectanglesUseBottomLeftCoordinates)
{
    const Bitmap b = drawn({20, 20}, 1.0, [](const Rect&, GraphicsContext& c) {
        BezierPath triangle;
        triangle.moveTo({0, 0});
        triangle.lineTo({20, 0});
        triangle.lineTo({0, 20});
        triangle.closePath();
        c.fill(triangle, Color::deviceRGB(0, 1, 0, 1));
        c.fillRect(Rect{15, 15, 5, 5}, Color::deviceRGB(0, 0, 1, 1));
    });
    EXPECT_EQ(b.pixelAtPoint(2, 2), kGreen);
    // The triangle covers the points where x + y is below 20; here the sum is 27, and the square
    // starts only at y 15.
    EXPECT_EQ(b.pixelAtPoint(17, 10), kNone);
    EXPECT_EQ(b.pixelAtPoint(17, 17), kBlue);
    // The same square read the other way up: row 2 from the top of 20 rows is y 17 from the
    // bottom.
    EXPECT_EQ(b.pixel(17, 2), kBlue);  // row 2 from the top
}

TEST(Drawing, TextFieldDrawsItsBackgroundAndTextWithTheFallbackFont)
{
    Font font("No Such Typeface Anywhere", 16);
    EXPECT_EQ(font.resolvedFamily(), Font::kDefaultFallbackFamily);
    // The fallback family has to be really installed, or the text drawn below would depend on yet
    // another substitution.
    EXPECT_TRUE(Font::isFamilyInstalled(Font::kDefaultFallbackFamily));

    TextField field(Rect{0, 0, 200, 80});
    field.setFont(font);
    field.setDrawsBackground(true);
    field.setBackgroundColor(Color::white());
    // The leading line break makes the first line empty, which the row counts below rely on.
    field.setStringValue("\n grain size \n 196 msecs \n");
    const Bitmap b = renderView(field);
    EXPECT_EQ(b.pixelAtPoint(199, 0), (Rgba{255, 255, 255, 255}));
    // The second and third lines hold dark pixels; the first line is empty.
    auto darkInRows = [&](int top, int bottom) {
        // Counts pixels whose red is below 128, so the white background and pale edge smoothing
        // are left out. Rows count from the top.
        int dark = 0;
        for (int row = top; row < bottom; ++row)
            for (int x = 0; x < b.width(); ++x)
                dark += b.pixel(x, row).r < 128;
        return dark;
    };
    EXPECT_EQ(darkInRows(0, 20), 0);
    EXPECT_GT(darkInRows(20, 60), 50);
    // Written for looking at; the test does not depend on it.
    b.writePNG(outputPath("ui-textfield.png"));
}

}
