/*
 * Translates the Qt events of one window into the toolkit's own and hands them to views, found by
 * hit-testing the content view. A left press stores its view in mouseTarget_, which then receives
 * the drags and the release wherever the pointer goes. Moves, releases and leaving the widget also
 * refresh the tracking rectangles. File drags go to the nearest view at or above the hit one that
 * is registered for file names, remembered in dragTarget_ between events. Both targets are plain
 * pointers, so forgetView has to be called before a view they may refer to is destroyed.
 */
#include "platform/ui/HostWidget.h"

#include "platform/ui/QtInternal.h"
#include "platform/ui/Window.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyleHints>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

namespace quorvel::ui {

namespace {

// How far apart, in points, two presses may be and still make a double click.
constexpr double kMultipleClickDistance = 5.0;

unsigned modifiersOf(Qt::KeyboardModifiers m)
{
    unsigned flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= kShiftKeyMask;
    if (m & Qt::ControlModifier)
        flags |= kControlKeyMask;
    if (m & Qt::AltModifier)
        flags |= kAlternateKeyMask;
    if (m & Qt::MetaModifier)
        flags |= kCommandKeyMask;
    return flags;
}

// Visits a view before its subviews, so updateTracking queues a parent's changes ahead of those of
// its children.
template <class Visit>
void forEachView(View& view, const Visit& visit)
{
    visit(view);
    for (View* sub : view.subviews())
        forEachView(*sub, visit);
}

}

HostWidget::HostWidget(Window& window) : window_(window)
{
    // Without mouse tracking Qt sends moves only while a button is held, and tracking rectangles
    // would miss a pointer that merely passes over.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Flips y against the current height: in a widget 300 high, widget y 20 is window y 280. The same
// flip leads back, so widgetPointFromWindow is its exact counterpart.
Point HostWidget::windowPointFromWidget(const QPointF& p) const { return Point{p.x(), height() - p.y()}; }

QPointF HostWidget::widgetPointFromWindow(Point p) const { return QPointF(p.x, height() - p.y); }

void HostWidget::forgetView(View* view)
{
    if (mouseTarget_ != nullptr && mouseTarget_->isDescendantOf(view))
        mouseTarget_ = nullptr;
    if (dragTarget_ != nullptr && dragTarget_->isDescendantOf(view))
        dragTarget_ = nullptr;
}

bool HostWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Cleared first, so that lastToolTip answers empty when no view under the pointer has a
        // tip, not the text of an earlier request.
        lastToolTip_.clear();
        if (View* content = window_.contentView()) {
            // The innermost view with a text wins: a label without a tip shows that of the panel
            // around it.
            for (View* v = content->hitTest(windowPointFromWidget(help->pos())); v != nullptr; v = v->superview())
                if (!v->toolTip().empty()) {
                    lastToolTip_ = v->toolTip();
                    break;
                }
        }
        if (lastToolTip_.empty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), toQString(lastToolTip_), this);
        }
        return true;
    }
    return QWidget::event(event);
}

void HostWidget::paintEvent(QPaintEvent* event)
{
    View* content = window_.contentView();
    if (content == nullptr)
        return;
    QPainter painter(this);
    // The matrix form of widgetPointFromWindow: x stays, y becomes height minus y.
    const QTransform windowToWidget(1, 0, 0, -1, 0, height());
    guarded("painting a window", [&] {
        drawViewTree(painter, *content, windowToWidget, QRectF(event->rect()), devicePixelRatioF());
    });
}

void HostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (View* content = window_.contentView())
        content->setFrame(Rect{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())});
}

MouseEvent HostWidget::makeEvent(EventType type, const QMouseEvent& e, int clickCount) const
{
    const Point screen = screenPointFromQt(e.globalPosition());
    setCurrentMouseLocation(screen);
    return MouseEvent(type, windowPointFromWidget(e.position()), screen, clickCount, modifiersOf(e.modifiers()),
                      static_cast<double>(e.timestamp()) / 1000.0);
}

void HostWidget::mousePressEvent(QMouseEvent* e) { press(*e); }

// Qt hands a widget the second press of a double click as a double-click event in
// place of the press (press, release, double click, release); it is a press like any
// other here, counted by the presses' own times and places. Should a platform deliver
// both the press and the double-click event, the press already opened this click.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!pressOpen_)
        press(*e);
}

void HostWidget::press(const QMouseEvent& pressEvent)
{
    const QMouseEvent* e = &pressEvent;
    View* content = window_.contentView();
    if (content == nullptr)
        return;
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    const unsigned long long now = e->timestamp();
    const unsigned long long interval = static_cast<unsigned long long>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const QPointF delta = e->position() - lastPressPosition_;
    // Each press is compared with the one before it, not with the first of the series, so the
    // count runs on to 3 and beyond. Both limits are inclusive: an offset of (3, 4) is a distance
    // of 5 and continues, (4, 4) is about 5.7 and starts again at 1. Testing now against
    // lastPressTime_ first keeps the unsigned subtraction from wrapping.
    const bool continues = havePressed_ && now >= lastPressTime_ && now - lastPressTime_ <= interval &&
                           std::hypot(delta.x(), delta.y()) <= kMultipleClickDistance;
    const int clickCount = continues ? lastClickCount_ + 1 : 1;
    havePressed_ = true;
    lastPressTime_ = now;
    lastPressPosition_ = e->position();
    lastClickCount_ = clickCount;
    pressOpen_ = true;

    const bool left = e->button() == Qt::LeftButton;
    const MouseEvent event = makeEvent(left ? EventType::LeftMouseDown : EventType::RightMouseDown, *e, clickCount);
    View* target = content->hitTest(event.locationInWindow());
    if (target == nullptr)
        return;
    // A right press leaves before the responder change and the grab, so it does not disturb a left
    // drag in progress.
    if (!left) {
        guarded("a right mouse-down", [&] { target->rightMouseDown(event); });
        return;
    }
    if (target->acceptsFirstResponder())
        window_.makeFirstResponder(target);
    // Stored before the handler runs, so a forgetView call made during mouseDown can still clear
    // it; storing it afterwards would bring the stale pointer back.
    mouseTarget_ = target;
    guarded("a mouse-down", [&] { target->mouseDown(event); });
}

void HostWidget::mouseMoveEvent(QMouseEvent* e)
{
    // A left button held after a press that hit no view counts as a plain move, which only feeds
    // the tracking rectangles.
    const bool dragging = (e->buttons() & Qt::LeftButton) && mouseTarget_ != nullptr;
    const MouseEvent event = makeEvent(dragging ? EventType::LeftMouseDragged : EventType::MouseMoved, *e, 0);
    updateTracking(event, rect().contains(e->position().toPoint()));
    // Tested again because the enter and exit handlers just run may have led to forgetView
    // clearing the target.
    if (dragging && mouseTarget_ != nullptr) {
        View* target = mouseTarget_;
        guarded("a mouse drag", [&] { target->mouseDragged(event); });
    }
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // Cleared for every button, as press sets it for right presses too; otherwise
    // mouseDoubleClickEvent would drop the next double click as already delivered.
    pressOpen_ = false;
    if (e->button() != Qt::LeftButton)
        return;
    // Carries the count of the press, so the second release of a double click also reports 2.
    const MouseEvent event = makeEvent(EventType::LeftMouseUp, *e, lastClickCount_);
    View* target = mouseTarget_;
    mouseTarget_ = nullptr;
    if (target != nullptr)
        guarded("a mouse-up", [&] { target->mouseUp(event); });
    updateTracking(event, rect().contains(e->position().toPoint()));
}

void HostWidget::wheelEvent(QWheelEvent* e)
{
    View* content = window_.contentView();
    if (content == nullptr)
        return;
    using Phase = ScrollWheelEvent::Phase;
    Phase phase = Phase::none;
    switch (e->phase()) {
    case Qt::ScrollBegin: phase = Phase::began; break;
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum: phase = Phase::changed; break;
    case Qt::ScrollEnd: phase = Phase::ended; break;
    default: break;
    }
    // Qt counts eighths of a degree, 120 to a notch; a wheel turned away from the user
    // and a touchpad pushed up give positive deltas, as here.
    const double notches = e->angleDelta().y() / 120.0;
    // A pixel delta on either axis marks the scroll as precise, so a purely sideways one is
    // precise with 0 points.
    const bool precise = !e->pixelDelta().isNull();
    const double points = precise ? static_cast<double>(e->pixelDelta().y()) : 0.0;
    const ScrollWheelEvent event(windowPointFromWidget(e->position()), notches, points, precise, phase,
                                 modifiersOf(e->modifiers()), static_cast<double>(e->timestamp()) / 1000.0);
    // Accepted even when no view is hit, so Qt does not pass the scroll on to a parent widget.
    e->accept();
    View* target = content->hitTest(event.locationInWindow());
    if (target != nullptr)
        guarded("a scroll", [&] { target->scrollWheel(event); });
}

void HostWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // With pointerInside false the location is not tested, so the empty point does no harm to the
    // result: each rectangle still marked inside gets its exit, and the handlers see that point
    // and a timestamp of 0.
    const MouseEvent base(EventType::MouseExited, Point{}, MouseEvent::mouseLocation(), 0, 0, 0.0);
    updateTracking(base, false);
}

// Compares each rectangle's stored inside flag with the pointer's present place and reports only
// the differences, so resting or moving within a rectangle sends nothing. Changes are gathered in
// one walk over the views and delivered afterwards.
void HostWidget::updateTracking(const MouseEvent& base, bool pointerInside)
{
    View* content = window_.contentView();
    if (content == nullptr)
        return;
    struct Change {
        View* owner;
        bool entered;
        int tag;
        void* userData;
    };
    std::vector<Change> changes;
    forEachView(*content, [&](View& view) {
        for (auto& t : view.trackingRects()) {
            const bool inside = pointerInside && t.rect.contains(view.convertPointFromView(base.locationInWindow(), nullptr));
            if (inside != t.inside) {
                // Updated before any handler runs, so a handler that causes another pass does not
                // get the same crossing reported twice.
                t.inside = inside;
                changes.push_back(Change{t.owner, inside, t.tag, t.userData});
            }
        }
    });
    // Handlers may change the tree, so they run after the walk.
    for (const Change& c : changes) {
        if (c.owner == nullptr)
            continue;
        const MouseEvent event(c.entered ? EventType::MouseEntered : EventType::MouseExited, base.locationInWindow(),
                               base.screenLocation(), 0, base.modifierFlags(), base.timestamp(), c.tag, c.userData);
        guarded(c.entered ? "a mouse-entered event" : "a mouse-exited event", [&] {
            if (c.entered)
                c.owner->mouseEntered(event);
            else
                c.owner->mouseExited(event);
        });
    }
}

// Keeps only file URLs: a web link dragged along with one file yields one path. Callers take an
// empty result to mean there is nothing here for a view.
std::vector<std::string> HostWidget::localPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.push_back(toStdString(url.toLocalFile()));
    return paths;
}

View* HostWidget::dropTargetAt(Point inWindow) const
{
    View* content = window_.contentView();
    if (content == nullptr)
        return nullptr;
    for (View* v = content->hitTest(inWindow); v != nullptr; v = v->superview())
        for (const auto& type : v->registeredDraggedTypes())
            if (type == kFilenamesPboardType)
                return v;
    return nullptr;
}

namespace {

unsigned sourceMask(Qt::DropActions actions)
{
    unsigned mask = 0;
    if (actions & Qt::CopyAction)
        mask |= kDragOperationCopy;
    if (actions & Qt::LinkAction)
        mask |= kDragOperationLink;
    if (actions & Qt::MoveAction)
        mask |= kDragOperationMove;
    return mask;
}

// Qt wants one action where a view may answer several, so the order of the tests decides: copy
// before link before move. An answer with none of these bits becomes IgnoreAction, which the
// callers turn into a refusal.
Qt::DropAction toDropAction(unsigned operation)
{
    if (operation & kDragOperationCopy)
        return Qt::CopyAction;
    if (operation & kDragOperationLink)
        return Qt::LinkAction;
    if (operation & (kDragOperationMove | kDragOperationGeneric))
        return Qt::MoveAction;
    return Qt::IgnoreAction;
}

}

void HostWidget::dragEnterEvent(QDragEnterEvent* e)
{
    const auto paths = localPaths(e->mimeData());
    const Point at = windowPointFromWidget(e->position());
    // Stays set even if the view then answers with no operation, so a later move over the same
    // view calls draggingUpdated and does not enter it a second time.
    dragTarget_ = paths.empty() ? nullptr : dropTargetAt(at);
    if (dragTarget_ == nullptr) {
        e->ignore();
        return;
    }
    const DraggingInfo info(paths, at, sourceMask(e->possibleActions()));
    unsigned operation = kDragOperationNone;
    View* target = dragTarget_;
    guarded("a drag entering", [&] { operation = target->draggingEntered(info); });
    const Qt::DropAction action = toDropAction(operation);
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void HostWidget::dragMoveEvent(QDragMoveEvent* e)
{
    const auto paths = localPaths(e->mimeData());
    const Point at = windowPointFromWidget(e->position());
    const DraggingInfo info(paths, at, sourceMask(e->possibleActions()));
    View* target = paths.empty() ? nullptr : dropTargetAt(at);
    unsigned operation = kDragOperationNone;
    // Crossing from one view to another tells the old one it was left before the new one is
    // entered. With no new target the operation remains none and the move is ignored.
    if (target != dragTarget_) {
        if (View* old = dragTarget_)
            guarded("a drag leaving", [&] { old->draggingExited(info); });
        dragTarget_ = target;
        if (target != nullptr)
            guarded("a drag entering", [&] { operation = target->draggingEntered(info); });
    } else if (target != nullptr) {
        guarded("a drag moving", [&] { operation = target->draggingUpdated(info); });
    }
    const Qt::DropAction action = toDropAction(operation);
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void HostWidget::dragLeaveEvent(QDragLeaveEvent*)
{
    if (View* old = dragTarget_) {
        dragTarget_ = nullptr;
        // Qt's leave event has no position or data, so the view gets an empty description of the
        // drag.
        const DraggingInfo info({}, Point{}, kDragOperationNone);
        guarded("a drag leaving", [&] { old->draggingExited(info); });
    }
}

void HostWidget::dropEvent(QDropEvent* e)
{
    const auto paths = localPaths(e->mimeData());
    const Point at = windowPointFromWidget(e->position());
    View* target = paths.empty() ? nullptr : dropTargetAt(at);
    dragTarget_ = nullptr;
    // Reset before the early return, so a drop that finds no target does not report the success of
    // an earlier one.
    lastDropAccepted_ = false;
    if (target == nullptr) {
        e->ignore();
        return;
    }
    const DraggingInfo info(paths, at, sourceMask(e->possibleActions()));
    bool performed = false;
    guarded("a drop", [&] { performed = target->performDragOperation(info); });
    lastDropAccepted_ = performed;
    if (performed)
        e->acceptProposedAction();
    else
        e->ignore();
}

}
