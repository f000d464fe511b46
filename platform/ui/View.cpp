/*
 * Keeps a tree of views in which a parent owns its children and each child points back to its
 * parent. Coordinates are converted one level at a time between a view's bounds and its frame, and
 * hit testing uses the same arithmetic. Changes to geometry, visibility or the tree mark a dirty
 * rectangle, which is converted to window coordinates and passed to the window found at the root.
 */
#include "platform/ui/View.h"

#include "platform/ui/Window.h"

#include <algorithm>

namespace quorvel::ui {

namespace {

// Bounds units per frame unit: bounds 200 wide in a frame 100 wide give 2. A zero length on either
// side gives 1, so callers can divide by the result.
double scaleOf(double boundsLength, double frameLength)
{
    return frameLength != 0.0 && boundsLength != 0.0 ? boundsLength / frameLength : 1.0;
}

}

View::View(const Rect& frame) : frame_(frame), bounds_{0.0, 0.0, frame.width(), frame.height()}, dirtyRect_(bounds_) {}

View::~View()
{
    // Subviews go first, so none of them outlives the view it points to.
    while (!subviews_.empty())
        subviews_.pop_back();
}

void View::setFrame(const Rect& frame)
{
    if (frame == frame_)
        return;
    // The area being left must be marked while frame_ still holds the old value, since the
    // conversion reads it; otherwise the old picture would stay on screen.
    if (superview_ != nullptr)
        superview_->setNeedsDisplayInRect(superview_->convertRectFromView(bounds_, this));
    frame_ = frame;
    if (boundsSizeFollowsFrame_)
        bounds_.size = frame.size;
    setNeedsDisplay(true);
}

void View::setFrameOrigin(Point origin) { setFrame(Rect{origin, frame_.size}); }

void View::setFrameSize(Size size) { setFrame(Rect{frame_.origin, size}); }

void View::setBounds(const Rect& bounds)
{
    bounds_ = bounds;
    // Once the sizes differ, setFrame leaves the bounds size alone and the content scales instead.
    // Setting a bounds size equal to the frame's turns the following on again.
    boundsSizeFollowsFrame_ = bounds.size == frame_.size;
    setNeedsDisplay(true);
}

void View::setBoundsOrigin(Point origin) { setBounds(Rect{origin, bounds_.size}); }

void View::setBoundsSize(Size size) { setBounds(Rect{bounds_.origin, size}); }

void View::adoptSubview(std::unique_ptr<View> view)
{
    if (!view)
        return;
    // The link to the parent comes before the marking below, which climbs it to find the window.
    view->superview_ = this;
    subviews_.push_back(std::move(view));
    subviews_.back()->setNeedsDisplay(true);
}

std::unique_ptr<View> View::removeFromSuperview()
{
    if (superview_ == nullptr)
        return nullptr;
    // The window is told first, while the view is still linked, because window() reaches it
    // through the superviews.
    if (Window* w = window())
        w->viewWillLeave(this);
    superview_->setNeedsDisplayInRect(superview_->convertRectFromView(bounds_, this));
    auto& siblings = superview_->subviews_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; });
    // Ownership moves out before the erase, which then destroys only an empty pointer and not this
    // view. A caller that drops the result destroys the view.
    std::unique_ptr<View> self = std::move(*it);
    siblings.erase(it);
    superview_ = nullptr;
    return self;
}

std::vector<View*> View::subviews() const
{
    std::vector<View*> list;
    list.reserve(subviews_.size());
    for (const auto& v : subviews_)
        list.push_back(v.get());
    return list;
}

Window* View::window() const
{
    // Only the root's window_ is consulted, so a whole subtree changes window without any update
    // to its views.
    const View* root = this;
    while (root->superview_ != nullptr)
        root = root->superview_;
    return root->window_;
}

void View::attachToWindow(Window* window) { window_ = window; }

// A view counts as its own descendant; a null argument gives false.
bool View::isDescendantOf(const View* other) const
{
    for (const View* v = this; v != nullptr; v = v->superview_)
        if (v == other)
            return true;
    return false;
}

void View::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    // The frame is already in the superview's coordinates. The superview has to redraw in both
    // cases, to uncover what lay behind or to show the view again.
    if (superview_ != nullptr)
        superview_->setNeedsDisplayInRect(frame_);
}

// The content view's superview coordinates are the window's, so converting through
// every superview up to the root ends in window coordinates.
Point View::convertPointToView(Point point, const View* to) const
{
    Point p = point;
    for (const View* v = this; v != nullptr; v = v->superview_) {
        if (v == to)
            return p;
        // One step up, from bounds to superview coordinates. With a frame at (10, 20) sized 100 x
        // 50 and bounds at (0, 0) sized 200 x 100, the scale is 2 and the point (40, 30) becomes
        // (30, 35).
        const Rect f = v->frame_, b = v->bounds_;
        p = Point{f.minX() + (p.x - b.minX()) / scaleOf(b.width(), f.width()),
                  f.minY() + (p.y - b.minY()) / scaleOf(b.height(), f.height())};
    }
    if (to == nullptr)
        return p;
    // The target is not an ancestor, so the point, now in window coordinates, goes down the
    // target's own chain. This is meaningful only when both views share a root.
    return to->convertPointFromView(p, nullptr);
}

Point View::convertPointFromView(Point point, const View* from) const
{
    const Point inWindow = from == nullptr ? point : from->convertPointToView(point, nullptr);
    // The superview links lead only upwards, so the chain is collected first and then walked
    // backwards, from the root down to this view.
    std::vector<const View*> chain;
    for (const View* v = this; v != nullptr; v = v->superview_)
        chain.push_back(v);
    Point p = inWindow;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Rect f = (*it)->frame_, b = (*it)->bounds_;
        // The inverse of the step in convertPointToView: (30, 35) in that example comes back as
        // (40, 30).
        p = Point{b.minX() + (p.x - f.minX()) * scaleOf(b.width(), f.width()),
                  b.minY() + (p.y - f.minY()) * scaleOf(b.height(), f.height())};
    }
    return p;
}

Rect View::convertRectToView(const Rect& rect, const View* to) const
{
    // Two opposite corners are enough because the conversion only shifts and scales, never
    // rotates.
    const Point a = convertPointToView(rect.origin, to);
    const Point b = convertPointToView(Point{rect.maxX(), rect.maxY()}, to);
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Rect View::convertRectFromView(const Rect& rect, const View* from) const
{
    const Point a = convertPointFromView(rect.origin, from);
    const Point b = convertPointFromView(Point{rect.maxX(), rect.maxY()}, from);
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

View* View::hitTest(Point pointInSuperview)
{
    // A hidden view hides its whole subtree from the mouse, and a subview's part outside this
    // frame cannot be hit.
    if (hidden_ || !frame_.contains(pointInSuperview))
        return nullptr;
    const Rect f = frame_, b = bounds_;
    const Point local{b.minX() + (pointInSuperview.x - f.minX()) * scaleOf(b.width(), f.width()),
                      b.minY() + (pointInSuperview.y - f.minY()) * scaleOf(b.height(), f.height())};
    // Later subviews lie on top, so the search runs from the back of the list.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

void View::setNeedsDisplay(bool needsDisplay)
{
    // Clears only this view's own mark; the window is not told, and subviews keep theirs.
    if (!needsDisplay) {
        needsDisplay_ = false;
        dirtyRect_ = Rect{};
        return;
    }
    setNeedsDisplayInRect(bounds_);
}

void View::setNeedsDisplayInRect(const Rect& rect)
{
    // Clipping to the bounds means a rectangle wholly outside them marks nothing and leaves the
    // window alone.
    const Rect part = rect.intersection(bounds_);
    if (part.isEmpty())
        return;
    needsDisplay_ = true;
    dirtyRect_ = dirtyRect_.unionWith(part);
    invalidateInWindow(part);
}

void View::invalidateInWindow(const Rect& rectInBounds)
{
    // Without a window only the view's own dirty rectangle records the change.
    if (Window* w = window())
        w->invalidate(convertRectToView(rectInBounds, nullptr));
}

void View::markDisplayed()
{
    needsDisplay_ = false;
    dirtyRect_ = Rect{};
}

void View::drawRect(const Rect&, GraphicsContext&) {}

// The event is passed on unchanged, with no conversion between levels, and is dropped at the root
// when no view overrides the handler.
void View::mouseDown(const MouseEvent& event)
{
    if (superview_ != nullptr)
        superview_->mouseDown(event);
}

void View::mouseDragged(const MouseEvent& event)
{
    if (superview_ != nullptr)
        superview_->mouseDragged(event);
}

void View::mouseUp(const MouseEvent& event)
{
    if (superview_ != nullptr)
        superview_->mouseUp(event);
}

void View::rightMouseDown(const MouseEvent& event)
{
    if (superview_ != nullptr)
        superview_->rightMouseDown(event);
}

void View::mouseMoved(const MouseEvent&) {}

void View::scrollWheel(const ScrollWheelEvent& event)
{
    if (superview_ != nullptr)
        superview_->scrollWheel(event);
}
void View::mouseEntered(const MouseEvent&) {}
void View::mouseExited(const MouseEvent&) {}

TrackingRectTag View::addTrackingRect(const Rect& rect, View* owner, void* userData, bool assumeInside)
{
    // The counter is shared by all views, so a tag handed to the wrong view's removeTrackingRect
    // matches nothing there.
    static TrackingRectTag nextTag = 1;
    const TrackingRectTag tag = nextTag++;
    trackingRects_.push_back(TrackingRect{tag, rect, owner, userData, assumeInside});
    return tag;
}

void View::removeTrackingRect(TrackingRectTag tag)
{
    std::erase_if(trackingRects_, [tag](const TrackingRect& t) { return t.tag == tag; });
}

// Replaces the earlier list rather than adding to it.
void View::registerForDraggedTypes(std::vector<std::string> types) { draggedTypes_ = std::move(types); }

void View::unregisterDraggedTypes() { draggedTypes_.clear(); }

unsigned View::draggingEntered(const DraggingInfo&) { return kDragOperationNone; }
// Goes through the virtual draggingEntered, so a subclass that overrides only that one gives the
// same answer during the whole drag; its override then runs again on each update.
unsigned View::draggingUpdated(const DraggingInfo& info) { return draggingEntered(info); }
void View::draggingExited(const DraggingInfo&) {}
bool View::performDragOperation(const DraggingInfo&) { return false; }

View* View::viewWithIdentifier(const std::string& identifier)
{
    if (identifier_ == identifier)
        return this;
    // Depth first, bottom subview first: with duplicate identifiers, a match deep inside an
    // earlier subview wins over a later sibling.
    for (const auto& v : subviews_)
        if (View* found = v->viewWithIdentifier(identifier))
            return found;
    return nullptr;
}

}
