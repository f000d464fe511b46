#pragma once

// The waveform overview across the bottom of the face: one column per point of its
// width, each the magnitude of one pair of consecutive floats of the sample buffer,
// normalised so the loudest column reaches half the height, drawn as one filled
// outline symmetric about the centre line; forward or mirrored left to right. The
// buffer belongs to the main view: this view only refers to it and reduces it again
// for each new buffer or direction. Shows the file's path as its tool tip.
//
// Main thread only. // CT

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "plugin/QuorvelGrainDisplay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::editor {

class WaveView : public ui::View {
public:
    // Whatever frame it is given, the view sits at x 0, y 1, 1050 × 187 points.
    explicit WaveView(const ui::Rect& frame);

    // Refers to the interleaved buffer of `length` floats (not copied) and redraws.
    void getDataForDrawing(const float* data, std::uint32_t length);
    // false: file order; true: mirrored. Redraws.
    void setPlotDirection(bool reversed);
    void preparePlotData();
    void plot();
    void setAudioPathForTooltip(const std::string& path) { filePath = path; }
    // The grains sounding now, drawn over the waveform (GrainOverlay.h); redraws.
    void setGrainDisplay(const quorvel::QuorvelGrainDisplay& shot);
    const quorvel::QuorvelGrainDisplay& grainDisplay() const { return grains_; }

    void drawRect(const ui::Rect& rect, ui::GraphicsContext& context) override;
    void mouseEntered(const ui::MouseEvent& event) override;
    void mouseMoved(const ui::MouseEvent&) override {}

    // A device-RGB colour from red, green and blue on a 0 to 255 scale and alpha on
    // 0 to 1.
    static ui::Color colorFromRGBWithRed(double red, double green, double blue, double alpha);

    const std::vector<float>& columnValues() const { return plotData; }
    const ui::BezierPath& outline() const { return mCurvePath; }
    bool hasCurveColor() const { return mCurveColor.has_value(); }
    bool isReversed() const { return reverse; }
    std::uint32_t interleavedLength() const { return numFrames; }
    const std::string& tooltipPath() const { return filePath; }

private:
    const float* audioData = nullptr;
    std::vector<float> plotData;
    std::uint32_t numFrames = 0;
    std::optional<ui::Color> mCurveColor;
    ui::BezierPath mCurvePath;
    bool reverse = false;
    std::string filePath;
    quorvel::QuorvelGrainDisplay grains_{};
};

}
