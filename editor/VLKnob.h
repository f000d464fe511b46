#pragma once

// The editor's rotary control: a square view showing one frame of a vertical film
// strip (square frames stacked top to bottom, frame 0 at the top) picked by its value
// from 0 to 1. Dragging up raises the value by one frame per point of travel,
// measured on the screen so the pointer may leave the knob and the window; with Shift
// held a tenth as fast. The wheel moves it a frame per notch (a touchpad a frame per
// point), each burst reported as one movement. It reports only by notifications
// (EditorNotifications.h) and knows nothing of parameters.
//
// Main thread only. // CT

#include "platform/ui/Image.h"
#include "platform/ui/Timer.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace quorvel::editor {

class VLKnob : public ui::View {
public:
    // The default strip "quorKnob3.tiff" of the editor bundle, drawn at 90 × 22860
    // points (254 frames of 90).
    explicit VLKnob(const ui::Rect& frame);
    // The strip from a file, at its own size: what the editor's face uses.
    VLKnob(const ui::Rect& frame, const std::string& path);
    ~VLKnob() override;

    // How long a wheel rests before its turns count as one finished movement.
    static constexpr double kWheelGestureRest = 0.25;

    // Stores the value unclamped and redraws, unless it is the value held. Posts
    // nothing.
    void setKnobValue(float value);
    float getKnobValue() const { return static_cast<float>(knobValue); }
    // A hook called before every redraw request.
    virtual void drawKnob() {}

    void drawRect(const ui::Rect& rect, ui::GraphicsContext& context) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    void scrollWheel(const ui::ScrollWheelEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }

    // What the knob holds, for the face and for tests.
    double value() const { return knobValue; }
    ui::Rect currentImageRect() const { return currentImRect; }
    double frameSide() const { return knobDimensions; }
    double frameCount() const { return numKnobFrames; }
    // While a drag or a wheel moves it, until the release or the wheel's rest.
    bool isMovingByHand() const { return dragging_ || wheelGestureOpen_; }
    bool hasStrip() const { return image != nullptr; }
    const std::string& stripPath() const { return path; }

private:
    void loadStrip(const std::string& stripPath, bool forceDefaultSize);
    void endWheelGesture();

    std::shared_ptr<ui::Image> image;
    std::string path;
    ui::Rect currentImRect;
    double knobValue = 0.1;
    ui::Point currentMouseLocation;
    ui::Point oldMouseLocation;
    double knobDimensions = 0.0;
    double numKnobFrames = 0.0;
    bool wheelGestureOpen_ = false;
    ui::Timer wheelRest_;
    bool dragging_ = false;
};

}
