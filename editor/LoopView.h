#pragma once

// The transparent strip over the waveform in which the user drags out the loop
// region. The selection is two horizontal positions in points on a fixed scale of
// 1050 points for the whole sample: the anchor (where the gesture started) and the
// moving edge (which follows the pointer). It converts them to frame indexes of the
// loaded sample and back, draws them as a light translucent band, and announces a
// finished selection by a notification (EditorNotifications.h).
//
// Main thread only. // CT

#include "platform/ui/View.h"

#include <cstdint>

namespace quorvel::editor {

class LoopView : public ui::View {
public:
    static constexpr double kScaleWidth = 1050.0;

    explicit LoopView(const ui::Rect& frame);

    void setCanSelectArea(bool can) { canSelectArea = can; }
    bool getCanSelectArea() const { return canSelectArea; }
    // L: the number of floats of the interleaved sample (twice the frame count).
    void setInterLEavedAudioLength(std::uint32_t length) { audioLength = length; }
    std::uint32_t getStartAudioIndex() const;
    std::uint32_t getStopAudioIndex() const;
    std::uint32_t getInitialLowIndex() const { return 0; }
    std::uint32_t getInitialHighIndex() const { return static_cast<std::uint32_t>(audioLength * 0.5); }
    // The whole range again; requests no redraw.
    void resetLoopBounds();
    // Edges from frame indexes; nothing changes while no length is known. No redraw.
    void setLoopIndexLow(std::uint32_t index);
    void setLoopIndexHigh(std::uint32_t index);

    void drawRect(const ui::Rect& rect, ui::GraphicsContext& context) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;

    double anchorEdge() const { return index1Pix; }
    double movingEdge() const { return index2Pix; }
    ui::Rect lastRedrawnRect() const { return viewRect; }
    // Anchor exactly 0 and moving edge 1050 to the nearest point: no band shows.
    bool isWholeRange() const;

private:
    std::uint32_t frameAt(double edge) const;

    double index1Pix;
    double index2Pix = kScaleWidth;
    ui::Point currentMouseLocation;
    ui::Point oldMouseLocation;
    ui::Rect viewRect;
    bool canSelectArea = false;
    std::uint32_t audioLength = 0;
};

}
