#include "editor/WaveView.h"

#include "editor/GrainOverlay.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace quorvel::editor {

namespace {
constexpr ui::Rect kWaveFrame{0.0, 1.0, 1050.0, 187.0};
}

WaveView::WaveView(const ui::Rect&) : View(kWaveFrame)
{
    setFrame(kWaveFrame);
    setBoundsSize(kWaveFrame.size);
    addTrackingRect(frame(), this, nullptr, false);
}

void WaveView::getDataForDrawing(const float* data, std::uint32_t length)
{
    audioData = data;
    numFrames = length;
    preparePlotData();
    plot();
}

void WaveView::setPlotDirection(bool reversed)
{
    reverse = reversed;
    preparePlotData();
    plot();
}

void WaveView::preparePlotData()
{
    const double width = frame().width();
    const double height = frame().height();
    const auto columns = static_cast<std::size_t>(width);
    const auto step = static_cast<std::size_t>(std::floor(numFrames / width));
    plotData.assign(columns, 0.0f);
    // With fewer than two floats there is no pair to sample: the outline stays a flat
    // line on the centre.
    if (audioData == nullptr || numFrames < 2)
        return;
    for (std::size_t j = 0; j < columns; ++j) {
        const std::size_t column = reverse ? columns - 1 - j : j;
        const std::size_t at = column * step;
        // With exactly one float per column (L = W) the last pair would reach one
        // float past the buffer; a pair that does not fit counts as silent.
        if (at + 1 >= numFrames)
            continue;
        plotData[j] = std::fabs(audioData[at] + audioData[at + 1]) * 0.5f;
    }
    const float largest = *std::max_element(plotData.begin(), plotData.end());
    // All sampled pairs silent: nothing to scale up, the flat line stays.
    if (!(largest > 0.0f))
        return;
    for (float& c : plotData) {
        const float share = c / largest;
        c = static_cast<float>(share * height * 0.5);
    }
}

void WaveView::plot()
{
    if (!mCurveColor)
        mCurveColor = colorFromRGBWithRed(71, 134, 216, 1.0);
    const double width = frame().width();
    const double centre = frame().height() * 0.5;
    mCurvePath = ui::BezierPath();
    mCurvePath.setLineWidth(1.0);
    mCurvePath.moveTo({0.0, centre});
    const auto columns = plotData.size();
    for (std::size_t x = 1; static_cast<double>(x) < width && x < columns; ++x)
        mCurvePath.lineTo({static_cast<double>(x), std::floor(plotData[x] + centre)});
    const auto last = static_cast<std::size_t>(std::floor(width));
    for (std::size_t k = 1; static_cast<double>(k) < width && k <= last; ++k) {
        const std::size_t i = last - k;
        if (i < columns)
            mCurvePath.lineTo({static_cast<double>(i), std::floor(centre - plotData[i])});
    }
    mCurvePath.closePath();
    setNeedsDisplay(true);
}

void WaveView::drawRect(const ui::Rect&, ui::GraphicsContext& context)
{
    if (mCurveColor)
        context.fill(mCurvePath.translated(0.5, 0.5), *mCurveColor);
    drawGrains(context, bounds(), grains_);
}

void WaveView::setGrainDisplay(const quorvel::QuorvelGrainDisplay& shot)
{
    // Nothing sounded before and nothing sounds now: the picture stays as it is.
    if (shot.grainCount == 0 && shot.voiceCount == 0 && grains_.grainCount == 0 && grains_.voiceCount == 0) {
        grains_.sequence = shot.sequence;
        return;
    }
    grains_ = shot;
    setNeedsDisplay(true);
}

void WaveView::mouseEntered(const ui::MouseEvent&) { setToolTip(filePath); }

ui::Color WaveView::colorFromRGBWithRed(double red, double green, double blue, double alpha)
{
    return ui::Color::deviceRGB(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

}
