#pragma once

// A top-level window hosting a tree of views, or the same content embedded into a
// foreign parent window by its native id (how plug-in hosts show an editor). Also
// renders any view offscreen into a bitmap.
//
// Main thread only, and only once the Application exists. // CT

#include "platform/ui/Bitmap.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::ui {

class Window {
public:
    // contentRect: the content area on the screen (points, origin bottom-left).
    explicit Window(const Rect& contentRect, std::string title = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The root of the view tree; its frame is set to the content area (origin 0, 0).
    View* setContentView(std::unique_ptr<View> view);
    View* contentView() const;
    // Hands the content view back, leaving the window empty.
    std::unique_ptr<View> takeContentView();

    void setTitle(const std::string& title);
    Size contentSize() const;
    void setContentSize(Size size);
    // The content area's origin on the screen, y up.
    Point screenOrigin() const;

    void show();
    void close();
    bool isVisible() const;

    // Puts the window's content inside a foreign native window (an X11 window id)
    // instead of a frame of its own; false when the platform cannot do it. // CT
    bool embedInto(std::uintptr_t nativeParentId);
    // The native id of the window's content (creates the native window). // CT
    std::uintptr_t nativeId();

    View* firstResponder() const { return firstResponder_; }
    // Asks the current first responder to resign and the view to become it; null
    // clears the first responder. False when either refused.
    bool makeFirstResponder(View* view);

    // Paints now whatever needs display, instead of at the next event-loop turn.
    void displayIfNeeded();
    // Device pixels per point of the screen the window is on.
    double backingScaleFactor() const;
    // What the window shows now, painted afresh at its screen's scale (content size ×
    // backingScaleFactor pixels).
    Bitmap snapshot();

    Point convertPointToScreen(Point pointInWindow) const;
    Point convertPointFromScreen(Point pointOnScreen) const;

    // Internal to the toolkit.
    struct Impl;
    Impl& impl() { return *impl_; }
    void viewWillLeave(View* view);
    void invalidate(const Rect& rectInWindow);

private:
    std::unique_ptr<Impl> impl_;
    View* firstResponder_ = nullptr;
};

// Renders the view and its subviews into a bitmap of its frame size × scale pixels,
// whether it is in a window or not; the views count as displayed afterwards. // CT
Bitmap renderView(View& view, double scale = 1.0);

}
