/*
 * Hosts a view tree in a Qt widget and paints it, converting between y-up points and Qt's y-down
 * pixels along the way. Painting runs through drawViewTree, which walks the tree from parent to
 * child, narrowing the clip and extending the transform at each step; renderView starts the same
 * walk on an offscreen picture. A content view that is replaced or taken out passes through
 * viewWillLeave before it is detached, so the first responder is cleared while the tree is still
 * whole.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/HostWidget.h"
#include "platform/ui/QtInternal.h"
#include "platform/ui/SystemLog.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <exception>

namespace quorvel::ui {

namespace {
Point gMouseLocation;
bool gHaveMouseLocation = false;

double screenBottomEdge()
{
    // The edge is that of the whole virtual desktop, so one flip serves all its screens. With y 0
    // and height 1080 it is 1080, and Qt's y 100 becomes 980; the same subtraction turns 980 back
    // into 100.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 0.0;
    const QRect g = screen->virtualGeometry();
    return g.y() + g.height();
}
}

// An exception ends only the work passed in: it is logged and the caller carries on after the
// call.
void guarded(std::string_view where, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        systemLog(std::string("an exception ended ") + std::string(where) + ": " + e.what());
    } catch (...) {
        systemLog(std::string("an exception ended ") + std::string(where));
    }
}

Point screenPointFromQt(const QPointF& global) { return Point{global.x(), screenBottomEdge() - global.y()}; }

QPointF qtPointFromScreen(Point screen) { return QPointF(screen.x, screenBottomEdge() - screen.y); }

void setCurrentMouseLocation(Point screen)
{
    gMouseLocation = screen;
    gHaveMouseLocation = true;
}

Point MouseEvent::mouseLocation()
{
    return gHaveMouseLocation ? gMouseLocation : Point{};
}

void drawViewTree(QPainter& painter, View& view, const QTransform& superToDevice, const QRectF& deviceDirty,
                  double scale)
{
    if (view.isHidden())
        return;
    // mapRect gives an upright rectangle even when the transform flips y, so the intersection
    // works. A view wholly outside the damage is skipped with its subviews, and none of them is
    // marked displayed.
    const QRectF frameOnDevice = superToDevice.mapRect(toQRect(view.frame())).intersected(deviceDirty);
    if (frameOnDevice.isEmpty())
        return;
    const Rect f = view.frame(), b = view.bounds();
    QTransform toDevice = superToDevice;
    // These steps reach a point in reverse order: subtract the bounds origin, scale, add the frame
    // origin. With frame x 10, width 200 and bounds x 5, width 100, the view's x 55 becomes 50,
    // then 100, then 110. Empty bounds scale by 1 instead of dividing by zero.
    toDevice.translate(f.minX(), f.minY());
    toDevice.scale(b.width() != 0.0 ? f.width() / b.width() : 1.0, b.height() != 0.0 ? f.height() / b.height() : 1.0);
    toDevice.translate(-b.minX(), -b.minY());

    painter.save();
    painter.setClipRect(frameOnDevice, Qt::IntersectClip);
    // A view always redraws whole, clipped to the damaged part: a view that scales its
    // picture into the rectangle it is given then looks the same however the damage
    // fell (an overlapping neighbour's redraw hands it only a sliver).
    {
        GraphicsContext::Impl impl{painter, toDevice, scale, {}};
        GraphicsContext context(impl);
        guarded("drawing a view", [&] { view.drawRect(b, context); });
        // Undoes states that drawRect saved and left open, as when an exception cut it short, so
        // they don't carry over into the subviews.
        while (!impl.saved.empty())
            context.restoreGState();
    }
    view.markDisplayed();
    // Children get the clipped frame as their damage, so nothing draws outside an ancestor; later
    // subviews paint over earlier ones.
    for (View* sub : view.subviews())
        drawViewTree(painter, *sub, toDevice, frameOnDevice, scale);
    painter.restore();
}

Window::Window(const Rect& contentRect, std::string title) : impl_(std::make_unique<Impl>())
{
    Application::shared();
    impl_->widget = std::make_unique<HostWidget>(*this);
    impl_->widget->setWindowTitle(toQString(title));
    const int w = static_cast<int>(std::lround(contentRect.width()));
    const int h = static_cast<int>(std::lround(contentRect.height()));
    impl_->widget->resize(w, h);
    // Qt places a widget by its top left corner, which is maxY when y points up. With a bottom
    // edge of 1080, a rectangle at y 100 and 480 high lands at Qt y 500.
    const QPointF topLeft = qtPointFromScreen(Point{contentRect.minX(), contentRect.maxY()});
    impl_->widget->move(static_cast<int>(std::lround(topLeft.x())), static_cast<int>(std::lround(topLeft.y())));
    setContentView(std::make_unique<View>(Rect{0.0, 0.0, contentRect.width(), contentRect.height()}));
}

Window::~Window()
{
    // The widget goes first, so calls to invalidate or viewWillLeave while the content is torn
    // down find it null and do nothing with it.
    impl_->widget.reset();
    if (impl_->content)
        impl_->content->attachToWindow(nullptr);
    impl_->content.reset();
}

View* Window::setContentView(std::unique_ptr<View> view)
{
    if (impl_->content) {
        viewWillLeave(impl_->content.get());
        impl_->content->attachToWindow(nullptr);
    }
    impl_->content = std::move(view);
    if (!impl_->content)
        return nullptr;
    impl_->content->attachToWindow(this);
    const Size size = contentSize();
    impl_->content->setFrame(Rect{0.0, 0.0, size.width, size.height});
    impl_->content->setNeedsDisplay(true);
    return impl_->content.get();
}

View* Window::contentView() const { return impl_->content.get(); }

std::unique_ptr<View> Window::takeContentView()
{
    if (impl_->content) {
        viewWillLeave(impl_->content.get());
        impl_->content->attachToWindow(nullptr);
    }
    return std::move(impl_->content);
}

void Window::setTitle(const std::string& title) { impl_->widget->setWindowTitle(toQString(title)); }

Size Window::contentSize() const
{
    return Size{static_cast<double>(impl_->widget->width()), static_cast<double>(impl_->widget->height())};
}

void Window::setContentSize(Size size)
{
    impl_->widget->resize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
}

Point Window::screenOrigin() const
{
    return screenPointFromQt(impl_->widget->mapToGlobal(QPointF(0.0, impl_->widget->height())));
}

void Window::show() { impl_->widget->show(); }

void Window::close() { impl_->widget->hide(); }

bool Window::isVisible() const { return impl_->widget->isVisible(); }

bool Window::embedInto(std::uintptr_t nativeParentId)
{
    if (nativeParentId == 0)
        return false;
    std::unique_ptr<QWindow> parent(QWindow::fromWinId(static_cast<WId>(nativeParentId)));
    if (!parent)
        return false;
    // Asking for the id makes Qt create the native window; before that windowHandle can be null.
    impl_->widget->winId();
    QWindow* handle = impl_->widget->windowHandle();
    if (handle == nullptr)
        return false;
    handle->setParent(parent.get());
    impl_->widget->move(0, 0);
    impl_->widget->show();
    // A QWindow deletes its children when destroyed, so the wrapper must outlive this parenting.
    // Storing it after setParent means a second embedding drops the former wrapper only once the
    // handle has left it.
    impl_->foreignParent = std::move(parent);
    return true;
}

std::uintptr_t Window::nativeId() { return static_cast<std::uintptr_t>(impl_->widget->winId()); }

bool Window::makeFirstResponder(View* view)
{
    if (view == firstResponder_)
        return true;
    if (firstResponder_ != nullptr && !firstResponder_->resignFirstResponder())
        return false;
    // The former responder has already resigned here, so a refusal leaves the window with no first
    // responder, not with the former one.
    if (view != nullptr && (!view->acceptsFirstResponder() || !view->becomeFirstResponder())) {
        firstResponder_ = nullptr;
        return false;
    }
    firstResponder_ = view;
    return true;
}

void Window::displayIfNeeded()
{
    QWindow* handle = impl_->widget->windowHandle();
    if (impl_->widget->isVisible() && handle != nullptr && handle->isExposed()) {
        // repaint paints before it returns, whereas update only schedules a paint for the event
        // loop.
        impl_->widget->repaint();
        return;
    }
    // Not on a screen (yet): draw into a scratch picture, as into a backing store,
    // and paint for real once the window is shown.
    if (impl_->content)
        renderView(*impl_->content, backingScaleFactor());
    impl_->widget->update();
}

double Window::backingScaleFactor() const { return impl_->widget->devicePixelRatioF(); }

Bitmap Window::snapshot() { return fromQImage(impl_->widget->grab().toImage()); }

Point Window::convertPointToScreen(Point pointInWindow) const
{
    return screenPointFromQt(impl_->widget->mapToGlobal(impl_->widget->widgetPointFromWindow(pointInWindow)));
}

Point Window::convertPointFromScreen(Point pointOnScreen) const
{
    return impl_->widget->windowPointFromWidget(impl_->widget->mapFromGlobal(qtPointFromScreen(pointOnScreen)));
}

void Window::viewWillLeave(View* view)
{
    // The responder is cleared without calling resignFirstResponder, so a view on its way out
    // cannot refuse.
    if (firstResponder_ != nullptr && firstResponder_->isDescendantOf(view))
        firstResponder_ = nullptr;
    if (impl_->widget)
        impl_->widget->forgetView(view);
}

void Window::invalidate(const Rect& rectInWindow)
{
    if (!impl_->widget)
        return;
    // Flipping y swaps the corners and makes the height negative, hence normalized. toAlignedRect
    // then grows the result to whole pixels, so 10.2 to 20.7 becomes 10 to 21.
    const QRectF r = QRectF(impl_->widget->widgetPointFromWindow(rectInWindow.origin),
                            impl_->widget->widgetPointFromWindow(Point{rectInWindow.maxX(), rectInWindow.maxY()}))
                         .normalized();
    impl_->widget->update(r.toAlignedRect());
}

Bitmap renderView(View& view, double scale)
{
    const Rect f = view.frame();
    return paintOffscreen(f.size, scale, [&](QPainter& painter) {
        // Moves the frame's origin to zero, then flips y within the height. For a frame at (20,
        // 30) and 100 high, the corner (20, 30) lands at (0, 100), the bottom left of the picture.
        QTransform superToDevice(1, 0, 0, -1, 0, f.height());
        superToDevice.translate(-f.minX(), -f.minY());
        drawViewTree(painter, view, superToDevice, QRectF(0, 0, f.width(), f.height()), scale);
    });
}

}
