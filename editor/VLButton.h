#pragma once

// The editor's two-state image button: shows its default image in state 0 and its
// alternate image in state 1, flips the state at every mouse-down and reports the
// flip only by a notification (EditorNotifications.h). No press highlight, no
// tracking while held.
//
// Main thread only. // CT

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::editor {

class VLButton : public ui::View {
public:
    explicit VLButton(const ui::Rect& frame);

    // Loads both images and records the default image's pixel size (0 × 0 without
    // one), which is the source rectangle for both. An empty or unreadable path
    // leaves that image out.
    void getResourceWithAltenate(const std::string& defaultPath, const std::string& alternatePath);
    // Stores the state unchecked and redraws; posts nothing.
    void setButtonValue(std::int32_t value);
    std::int32_t getButtonValue() const { return val; }

    void drawRect(const ui::Rect& rect, ui::GraphicsContext& context) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;

    std::uint32_t resourcePixelWidth() const { return resourceWidth; }
    std::uint32_t resourcePixelHeight() const { return resourceHeight; }

private:
    std::shared_ptr<ui::Image> imDefault;
    std::shared_ptr<ui::Image> imAlternate;
    std::uint32_t resourceWidth = 0;
    std::uint32_t resourceHeight = 0;
    std::int32_t val = 0;
};

}
