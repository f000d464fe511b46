/*
 * Checks how WaveView turns interleaved floats into 1050 column heights, an outline and pixels.
 * getDataForDrawing() picks one pair of floats per column and scales the loudest column to half
 * the height; the outline then runs along the upper edge and back along the lower one. Tests read
 * these stages separately through columnValues(), outline() and a rendered bitmap. The rest cover
 * direction, tool tip and colours, and the last writes pictures to look at.
 */
#include "ControlTestSupport.h"

#include "editor/LoopView.h"
#include "editor/WaveView.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace quorvel::editor;
using namespace quorvel::editor::test;

// Half of the view's height of 187, and so also the height of the loudest column.
constexpr double kCentre = 93.5;
constexpr int kColumns = 1050;

TEST(WaveView, SitsAtTheBottomOfTheFaceWhateverFrameItIsGiven)
{
    WaveView view(Rect{0, 4, 500, 100});
    // Position and size are both fixed, which is why later tests can pass an empty rectangle.
    EXPECT_EQ(view.frame(), (Rect{0, 1, 1050, 187}));
    EXPECT_EQ(view.bounds(), (Rect{0, 0, 1050, 187}));
    EXPECT_FALSE(view.hasCurveColor());
    EXPECT_EQ(renderView(view).pixelAtPoint(500, 93).a, 0);  // nothing before the first data
}

// Every column samples the pair of floats at the start of its block of s floats:
// only column 1's pair is loud here, with louder decoys just beside it that no
// column may read.
TEST(WaveView, EachColumnReadsOnePairAtTheStartOfItsStep)
{
    struct Case {
        std::uint32_t length;
        std::size_t step;
    };
    // Length divided by 1050 gives the step: 8, 6 and 7. With the odd step, every other column
    // starts on the second float of a frame.
    for (const Case c : {Case{8400, 8}, Case{6300, 6}, Case{7350, 7}}) {
        std::vector<float> samples(c.length, 0.0f);
        samples[c.step] = 0.25f;
        samples[c.step + 1] = 0.25f;
        // The decoys sit in the last float of column 0's block and the third of column 1's.
        // Reading either would raise another column or, being louder, change the scale.
        samples[c.step - 1] = 1.0f;
        samples[c.step + 2] = -1.0f;
        WaveView view(Rect{});
        view.getDataForDrawing(samples.data(), c.length);
        const auto& columns = view.columnValues();
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(kColumns));
        // The only loud pair is also the loudest, so 0.25 is scaled up to the full 93.5.
        EXPECT_EQ(columns[1], static_cast<float>(kCentre)) << c.length;
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (j != 1) {
                ASSERT_EQ(columns[j], 0.0f) << c.length << " column " << j;
            }
        }
    }
}

TEST(WaveView, NormalisesTheLoudestColumnToHalfTheHeightAndBuildsTheOutline)
{
    // Step 2: column j reads floats 2j and 2j + 1.
    std::vector<float> samples(2100, 0.0f);
    samples[2] = samples[3] = 0.125f;    // column 1
    // Negative on purpose: the height comes from the size of the value, so this column still reads
    // +93.5. Column 1 has half its level and gets 46.75.
    samples[10] = samples[11] = -0.25f;  // column 5, the largest
    WaveView view(Rect{});
    view.getDataForDrawing(samples.data(), static_cast<std::uint32_t>(samples.size()));
    EXPECT_EQ(view.columnValues()[5], 93.5f);
    EXPECT_EQ(view.columnValues()[1], 46.75f);

    const BezierPath& outline = view.outline();
    // A start point at column 0, columns 1 to 1049 along the top, 1049 down to 1 along the bottom,
    // and the close.
    ASSERT_EQ(outline.elementCount(), 1u + 1049u + 1049u + 1u);
    using Type = BezierPath::ElementType;
    EXPECT_EQ(outline.elementAt(0).type, Type::MoveTo);
    EXPECT_EQ(outline.elementAt(0).points[0], (Point{0, kCentre}));
    EXPECT_EQ(outline.elementAt(1).points[0], (Point{1, 140}));   // floor(46.75 + 93.5)
    EXPECT_EQ(outline.elementAt(5).points[0], (Point{5, 187}));
    // A silent column lies at floor(93.5) = 93 on both edges.
    EXPECT_EQ(outline.elementAt(1049).points[0], (Point{1049, 93}));
    EXPECT_EQ(outline.elementAt(1050).points[0], (Point{1049, 93}));  // the lower edge starts on the right
    // Element 1050 + k belongs to column 1049 - k, so k = 1044 is column 5, whose lower edge is
    // floor(93.5 - 93.5) = 0.
    EXPECT_EQ(outline.elementAt(1050 + 1044).points[0], (Point{5, 0}));
    EXPECT_EQ(outline.elementAt(2098).points[0], (Point{1, 46}));  // floor(93.5 - 46.75)
    EXPECT_EQ(outline.elementAt(2099).type, Type::ClosePath);
}

TEST(WaveView, MirroredColumnsAreTheForwardOnesRightToLeft)
{
    std::vector<float> samples(2 * 4200);
    // The decay makes the two ends differ, so an unmirrored result could not pass.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::sin(0.013 * i) * std::exp(-0.0004 * i));
    WaveView view(Rect{});
    view.getDataForDrawing(samples.data(), static_cast<std::uint32_t>(samples.size()));
    // Copied, because the columns are read again after the direction changes. No new data is
    // handed over in between.
    const std::vector<float> forward = view.columnValues();
    view.setPlotDirection(true);
    EXPECT_TRUE(view.isReversed());
    const std::vector<float>& mirrored = view.columnValues();
    for (int j = 0; j < kColumns; ++j)
        ASSERT_EQ(mirrored[j], forward[kColumns - 1 - j]) << j;
}

TEST(WaveView, AShortSampleGivesOneBandOfTheFirstFrameAndSilenceAFlatLine)
{
    std::vector<float> shortSample(1000, 0.0f);  // fewer than 1050 floats: step 0
    shortSample[0] = 0.3f;
    shortSample[1] = 0.1f;
    WaveView view(Rect{});
    view.getDataForDrawing(shortSample.data(), 1000);
    // With step 0 all columns read floats 0 and 1, so all are equally the loudest.
    for (float c : view.columnValues())
        ASSERT_EQ(c, 93.5f);
    const Bitmap band = renderView(view);
    EXPECT_EQ(band.pixelAtPoint(500, 150), (Rgba{71, 134, 216, 255}));
    EXPECT_EQ(band.pixelAtPoint(500, 20), (Rgba{71, 134, 216, 255}));

    shortSample[0] = shortSample[1] = 0.0f;  // the only pair read is silent
    shortSample[5] = 0.9f;
    view.getDataForDrawing(shortSample.data(), 1000);
    // A peak of zero must not be divided by: 0 / 0 would give NaN, which fails this comparison.
    for (float c : view.columnValues())
        ASSERT_EQ(c, 0.0f);
    EXPECT_EQ(view.outline().elementAt(1).points[0], (Point{1, 93}));
    EXPECT_EQ(renderView(view).pixelAtPoint(500, 150).a, 0);
}

TEST(WaveView, NeverReadsOutsideItsBuffer)
{
    // Exactly sized buffers, so the address sanitizer catches a read one past the end.
    for (std::uint32_t length : {0u, 1u, 1050u, 1051u, 2101u}) {
        std::vector<float> samples(length, 0.5f);
        WaveView view(Rect{});
        view.getDataForDrawing(samples.empty() ? nullptr : samples.data(), length);
        ASSERT_EQ(view.columnValues().size(), static_cast<std::size_t>(kColumns)) << length;
        if (length < 2) {
            for (float c : view.columnValues())
                ASSERT_EQ(c, 0.0f) << length;
        }
    }
    // L = W: step 1, so the last column's pair would end one float past the buffer.
    std::vector<float> exact(1050, 0.5f);
    WaveView view(Rect{});
    view.getDataForDrawing(exact.data(), 1050);
    // Column 1048 uses the final two floats. Column 1049 would need float 1050, so it stays
    // silent.
    EXPECT_EQ(view.columnValues()[1048], 93.5f);
    EXPECT_EQ(view.columnValues()[1049], 0.0f);
}

TEST(WaveView, RedrawsInTheSamePlaceHalfAPointUpAndRight)
{
    std::vector<float> samples(2100, 0.0f);
    samples[2 * 500] = samples[2 * 500 + 1] = 0.5f;  // one spike at column 500
    WaveView view(Rect{});
    view.getDataForDrawing(samples.data(), 2100);
    const Bitmap first = renderView(view);
    const Bitmap second = renderView(view);
    // The half-point shift must not build up from one drawing to the next.
    EXPECT_EQ(first.pixels(), second.pixels());
    // The spike's tip, shifted by half a point, covers the column right of 500 more
    // than the one left of 499.
    EXPECT_GT(first.pixelAtPoint(500, 150).a, first.pixelAtPoint(499, 150).a);
}

TEST(WaveView, ShowsItsFilePathAsToolTipFromTheNextMouseEntered)
{
    Window window(Rect{0, 0, 1050, 200});
    // The content view owns the wave view; the pointer is only borrowed for the calls below.
    auto* wave = window.contentView()->addSubview(std::make_unique<WaveView>(Rect{0, 4, 1050, 187}));
    window.show();
    EventSynthesizer input(window);
    wave->setAudioPathForTooltip("/home/me/sounds/loop.wav");
    EXPECT_EQ(input.toolTipAt({500, 100}), "");  // not until the pointer enters
    // The view's top edge is at 1 + 187 = 188, so this point is outside and the next move counts
    // as an entry.
    input.mouseMoved({500, 195});
    input.mouseMoved({500, 100});
    EXPECT_EQ(input.toolTipAt({500, 100}), "/home/me/sounds/loop.wav");
    wave->setAudioPathForTooltip("/other.wav");
    // The pointer has not left and entered again, so the earlier path still shows.
    EXPECT_EQ(input.toolTipAt({500, 100}), "/home/me/sounds/loop.wav");
}

TEST(WaveView, ColoursComeFromTheZeroTo255Scale)
{
    // Only the three colour parts are divided by 255; alpha is already between 0 and 1 and passes
    // through.
    const Color c = WaveView::colorFromRGBWithRed(71, 134, 216, 0.5);
    EXPECT_DOUBLE_EQ(c.red, 71 / 255.0);
    EXPECT_DOUBLE_EQ(c.green, 134 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 216 / 255.0);
    EXPECT_DOUBLE_EQ(c.alpha, 0.5);
}

// A sample as the face shows it: a plucked chord, forward and reversed, with a loop
// selection over it.
TEST(WaveView, PictureOfASampleWithALoopRegion)
{
    // Three seconds, 132300 frames or 264600 floats, which makes the step 252.
    const std::size_t frames = 3 * 44100;
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        // A fast attack multiplied by a slow decay, so the reversed picture is easy to tell from
        // the forward one.
        const double env = std::exp(-2.2 * t) * (1.0 - std::exp(-200.0 * t));
        const double v = env * (0.5 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 277.2 * t) +
                                0.2 * std::sin(2 * M_PI * 329.6 * t)) * (0.75 + 0.25 * std::sin(2 * M_PI * 3 * t));
        samples[2 * i] = static_cast<float>(v);
        samples[2 * i + 1] = static_cast<float>(v * 0.8);
    }
    // An opaque dark ground, since the wave view leaves everything outside its curve transparent.
    struct DarkFace : View {
        using View::View;
        void drawRect(const Rect& r, GraphicsContext& c) override { c.fillRect(r, Color::deviceRGB(0.11, 0.12, 0.14, 1)); }
    };
    for (bool reversed : {false, true}) {
        DarkFace face(Rect{0, 0, 1050, 195});
        auto* wave = face.addSubview(std::make_unique<WaveView>(Rect{0, 4, 1050, 187}));
        auto* loop = face.addSubview(std::make_unique<LoopView>(Rect{0, 4, 1050, 187}));
        wave->getDataForDrawing(samples.data(), static_cast<std::uint32_t>(samples.size()));
        wave->setPlotDirection(reversed);
        // The length counts floats, 264600, while the loop ends are worked out from the frame
        // count: 26460 and 66150.
        loop->setInterLEavedAudioLength(static_cast<std::uint32_t>(samples.size()));
        loop->setLoopIndexLow(static_cast<std::uint32_t>(frames / 5));
        loop->setLoopIndexHigh(static_cast<std::uint32_t>(frames / 2));
        // Only the writing is checked. Whether the pictures look right is for a person to judge.
        ASSERT_TRUE(renderView(face).writePNG(picturePath(reversed ? "wave-reversed-loop.png" : "wave-forward-loop.png")));
    }
}

}
