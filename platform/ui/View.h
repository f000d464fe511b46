#pragma once

// A rectangle of a window that draws itself and takes mouse events. Views nest: each
// has a frame in its superview's coordinates and bounds in its own (usually origin
// (0, 0) and the frame's size, so one unit is one point; a different bounds size
// scales the content). Origin bottom-left, y up, everywhere.
//
// Subviews added later lie on top; a mouse-down goes to the topmost view whose frame
// contains the point, and the drags and the mouse-up of that press go to the same
// view. Events a view does not handle go to its superview. Drawing is deferred:
// setNeedsDisplay marks a view, and the toolkit calls drawRect, parents before
// children, each clipped to its own frame and to the damaged area.
//
// A superview owns its subviews. Everything here runs on the main thread. // CT

#include "platform/ui/Event.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::ui {

class GraphicsContext;
class Window;

using TrackingRectTag = int;

class View {
public:
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. Setting the frame keeps the bounds size in step unless the bounds
    // size was set on its own.
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    void setBoundsOrigin(Point origin);
    void setBoundsSize(Size size);

    // Hierarchy.
    template <class T>
    T* addSubview(std::unique_ptr<T> view)
    {
        T* raw = view.get();
        adoptSubview(std::unique_ptr<View>(std::move(view)));
        return raw;
    }
    // Takes this view out of its superview and hands it back to the caller.
    std::unique_ptr<View> removeFromSuperview();
    View* superview() const { return superview_; }
    std::vector<View*> subviews() const;
    Window* window() const;
    bool isDescendantOf(const View* other) const;
    void setHidden(bool hidden);
    bool isHidden() const { return hidden_; }

    // Coordinate conversion. A null view stands for the window's content
    // coordinates (where MouseEvent::locationInWindow lives).
    Point convertPointFromView(Point point, const View* from) const;
    Point convertPointToView(Point point, const View* to) const;
    Rect convertRectFromView(const Rect& rect, const View* from) const;
    Rect convertRectToView(const Rect& rect, const View* to) const;

    // The topmost visible view at the point (given in the superview's coordinates),
    // this view or a descendant; null when the point is outside the frame.
    virtual View* hitTest(Point pointInSuperview);

    // Display.
    void setNeedsDisplay(bool needsDisplay);
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    // The union of what was marked since the last drawing, in bounds coordinates.
    Rect dirtyRect() const { return dirtyRect_; }
    // Draws the view's own content; rect is the part being redrawn, in bounds
    // coordinates. The toolkit always redraws a view whole (rect is its bounds) and
    // clips the drawing to what was damaged.
    virtual void drawRect(const Rect& rect, GraphicsContext& context);
    virtual bool isOpaque() const { return false; }

    // Mouse. Unhandled events go to the superview.
    virtual void mouseDown(const MouseEvent& event);
    virtual void mouseDragged(const MouseEvent& event);
    virtual void mouseUp(const MouseEvent& event);
    virtual void rightMouseDown(const MouseEvent& event);
    virtual void mouseMoved(const MouseEvent& event);
    virtual void mouseEntered(const MouseEvent& event);
    virtual void mouseExited(const MouseEvent& event);
    // The wheel or touchpad over this view.
    virtual void scrollWheel(const ScrollWheelEvent& event);

    // Keyboard focus: a view that accepts it becomes the window's first responder
    // when clicked.
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Tracking rectangles (in this view's coordinates): the owner gets
    // mouseEntered when the pointer moves into the rectangle and mouseExited when it
    // leaves. assumeInside: the pointer counts as inside from the start.
    TrackingRectTag addTrackingRect(const Rect& rect, View* owner, void* userData, bool assumeInside);
    void removeTrackingRect(TrackingRectTag tag);

    // Tool tip shown when the pointer rests over the view; empty for none.
    void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
    const std::string& toolTip() const { return toolTip_; }

    // Drag and drop. A drop goes to the topmost view under the pointer that is
    // registered for a type the drag carries (views registered for nothing are
    // passed through), so a face can take drops over all its controls.
    void registerForDraggedTypes(std::vector<std::string> types);
    void unregisterDraggedTypes();
    const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }
    virtual unsigned draggingEntered(const DraggingInfo& info);
    virtual unsigned draggingUpdated(const DraggingInfo& info);
    virtual void draggingExited(const DraggingInfo& info);
    virtual bool performDragOperation(const DraggingInfo& info);

    // Called by a view-description loader once every view of the description
    // exists and its outlets are connected.
    virtual void awakeFromNib() {}

    // A name for finding a view again (view descriptions, tests).
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::string& identifier() const { return identifier_; }
    View* viewWithIdentifier(const std::string& identifier);

    // Internal to the toolkit.
    struct TrackingRect {
        TrackingRectTag tag;
        Rect rect;
        View* owner;
        void* userData;
        bool inside;
    };
    std::vector<TrackingRect>& trackingRects() { return trackingRects_; }
    void markDisplayed();
    void attachToWindow(Window* window);

private:
    void adoptSubview(std::unique_ptr<View> view);
    void invalidateInWindow(const Rect& rectInBounds);

    Rect frame_;
    Rect bounds_;
    bool boundsSizeFollowsFrame_ = true;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    std::vector<std::unique_ptr<View>> subviews_;
    bool hidden_ = false;
    bool needsDisplay_ = true;
    Rect dirtyRect_;
    std::string toolTip_;
    std::vector<std::string> draggedTypes_;
    std::vector<TrackingRect> trackingRects_;
    std::string identifier_;
};

}
