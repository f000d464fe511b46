#pragma once

// A push button with a title that sends its action when a press is released over
// it. The action is a callable taking the sender, which is how a target and its
// method are bound here (a view description connects it by the action's name).

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <functional>
#include <string>

namespace quorvel::ui {

using Action = std::function<void(View& sender)>;

class PushButton : public View {
public:
    explicit PushButton(const Rect& frame, std::string title = {});

    void setTitle(std::string title);
    const std::string& title() const { return title_; }
    void setFont(Font font);
    const Font& font() const { return font_; }
    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool isHighlighted() const { return highlighted_; }

    // Sends the action as a click would. // CT
    void performClick();

    void drawRect(const Rect& rect, GraphicsContext& context) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseDragged(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;

private:
    bool containsWindowPoint(Point pointInWindow) const;

    std::string title_;
    Font font_;
    Action action_;
    bool enabled_ = true;
    bool highlighted_ = false;
};

}
