/*
 * Turns a test's points into mouse and wheel events for the window's QWindow, after converting
 * them to widget pixels. Held buttons and event time live in QTest's own globals, shared by its
 * calls and by the events sent directly here; both must keep them current, or drags and double
 * clicks would be misread. A drag needs a press before it and a release after it.
 */
#include "WindowInput.h"

#include "platform/ui/HostWidget.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace quorvel::test {

namespace {

Qt::KeyboardModifiers qtModifiers(unsigned flags)
{
    Qt::KeyboardModifiers m;
    if (flags & ui::kShiftKeyMask)
        m |= Qt::ShiftModifier;
    if (flags & ui::kControlKeyMask)
        m |= Qt::ControlModifier;
    if (flags & ui::kAlternateKeyMask)
        m |= Qt::AltModifier;
    if (flags & ui::kCommandKeyMask)
        m |= Qt::MetaModifier;
    return m;
}

// Qt makes the QWindow together with the native window, which is why the window must be shown
// first.
QWindow& qwindowOf(ui::Window& window)
{
    QWindow* handle = window.impl().widget->windowHandle();
    Q_ASSERT(handle != nullptr);
    return *handle;
}

// Rounds to the nearest pixel only after the conversion: 10.5 becomes 11.
QPoint local(ui::Window& window, ui::Point p)
{
    const QPointF widget = window.impl().widget->widgetPointFromWindow(p);
    return QPoint(static_cast<int>(std::lround(widget.x())), static_cast<int>(std::lround(widget.y())));
}

// One press or release at QTest's clock, `advanceMs` after the last event.
void button(QWindow& w, QPoint at, QEvent::Type type, Qt::KeyboardModifiers modifiers, int advanceMs)
{
    QTest::lastMouseTimestamp += advanceMs;
    // The held buttons must show the new state when the event goes out: the left one is in for a
    // press and out for a release.
    QTestPrivate::qtestMouseButtons.setFlag(Qt::LeftButton, type == QEvent::MouseButtonPress);
    qt_handleMouseEvent(&w, at, w.mapToGlobal(at), QTestPrivate::qtestMouseButtons, Qt::LeftButton, type, modifiers,
                        QTest::lastMouseTimestamp);
    qApp->processEvents();
}

}

WindowInput::WindowInput(ui::Window& window) : window_(window)
{
    // Waits up to Qt's time limit; running out of it is not reported here.
    QWindow& w = qwindowOf(window);
    (void)QTest::qWaitForWindowExposed(&w);
}

void WindowInput::press(ui::Point at, unsigned modifiers)
{
    QTest::mousePress(&qwindowOf(window_), Qt::LeftButton, qtModifiers(modifiers), local(window_, at));
}

void WindowInput::release(ui::Point at, unsigned modifiers)
{
    QTest::mouseRelease(&qwindowOf(window_), Qt::LeftButton, qtModifiers(modifiers), local(window_, at));
}

void WindowInput::move(ui::Point to, unsigned modifiers)
{
    QWindow& w = qwindowOf(window_);
    const QPoint at = local(window_, to);
    // QTest's own move carries no modifiers; this is the same call with them.
    QTest::lastMouseTimestamp += 1;
    // NoButton stands for the button that changed, and a move changes none; the held buttons
    // passed before it make this a drag after press().
    qt_handleMouseEvent(&w, at, w.mapToGlobal(at), QTestPrivate::qtestMouseButtons, Qt::NoButton, QEvent::MouseMove,
                        qtModifiers(modifiers), QTest::lastMouseTimestamp);
    qApp->processEvents();
}

void WindowInput::drag(ui::Point from, ui::Point to, unsigned modifiers)
{
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    // One step for each point along the longer axis, and at least one: from (0, 0) to (3, -4.5)
    // gives 5 moves of 0.6 and -0.9. The start itself is not sent.
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
    for (int i = 1; i <= steps; ++i)
        move(ui::Point{from.x + dx * i / steps, from.y + dy * i / steps}, modifiers);
}

void WindowInput::click(ui::Point at)
{
    QTest::mouseClick(&qwindowOf(window_), Qt::LeftButton, Qt::NoModifier, local(window_, at));
}

void WindowInput::doubleClick(ui::Point at)
{
    QTest::mouseDClick(&qwindowOf(window_), Qt::LeftButton, Qt::NoModifier, local(window_, at));
}

void WindowInput::tripleClick(ui::Point at)
{
    // QTest has no triple click: the same window-system calls it makes, a few
    // milliseconds apart.
    QWindow& w = qwindowOf(window_);
    const QPoint p = local(window_, at);
    // Moves the clock past the double-click interval, so the first press does not pair with an
    // earlier click. The three presses then come 10 ms apart.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    for (int i = 0; i < 3; ++i) {
        button(w, p, QEvent::MouseButtonPress, Qt::NoModifier, 5);
        button(w, p, QEvent::MouseButtonRelease, Qt::NoModifier, 5);
    }
    // The same gap afterwards keeps the next click from joining these three.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
}

void WindowInput::wheel(ui::Point at, double notches, unsigned modifiers)
{
    QWindow& w = qwindowOf(window_);
    const QPoint p = local(window_, at);
    // Qt counts 120 to a wheel notch, so 1.5 notches give 180; the pixel delta stays empty, as for
    // a plain wheel.
    QWheelEvent event(p, w.mapToGlobal(QPointF(p)), QPoint(), QPoint(0, static_cast<int>(std::lround(notches * 120.0))),
                      QTestPrivate::qtestMouseButtons, qtModifiers(modifiers), Qt::NoScrollPhase, false);
    QTest::lastMouseTimestamp += 1;
    event.setTimestamp(QTest::lastMouseTimestamp);
    QApplication::sendEvent(&w, &event);
    qApp->processEvents();
}

void WindowInput::touchpad(ui::Point at, double points, ui::ScrollWheelEvent::Phase phase)
{
    using Phase = ui::ScrollWheelEvent::Phase;
    QWindow& w = qwindowOf(window_);
    const QPoint p = local(window_, at);
    const Qt::ScrollPhase qtPhase = phase == Phase::began     ? Qt::ScrollBegin
                                    : phase == Phase::changed ? Qt::ScrollUpdate
                                    : phase == Phase::ended   ? Qt::ScrollEnd
                                                              : Qt::NoScrollPhase;
    // Rounded once, so both amounts agree: 10 points give 10 pixels and an angle of 40.
    const int pixels = static_cast<int>(std::lround(points));
    QWheelEvent event(p, w.mapToGlobal(QPointF(p)), QPoint(0, pixels), QPoint(0, pixels * 4), QTestPrivate::qtestMouseButtons,
                      Qt::NoModifier, qtPhase, false);
    QTest::lastMouseTimestamp += 1;
    event.setTimestamp(QTest::lastMouseTimestamp);
    QApplication::sendEvent(&w, &event);
    qApp->processEvents();
}

} // namespace quorvel::test
