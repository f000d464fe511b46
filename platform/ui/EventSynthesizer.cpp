/*
 * Turns simple calls such as a press, a scroll or a file drop into Qt event objects and sends them
 * straight to the window's HostWidget. Mouse calls end in send and wheel calls in sendWheel; both
 * convert the window point, step the shared clock and stamp the event with it.
 * QApplication::sendEvent returns only after the widget has handled the event, so toolTipAt and
 * dropFiles can read the outcome from the host right away.
 */
#include "platform/ui/EventSynthesizer.h"

#include "platform/ui/Application.h"
#include "platform/ui/HostWidget.h"
#include "platform/ui/QtInternal.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

namespace quorvel::ui {

namespace {

HostWidget& hostOf(Window& window) { return *window.impl().widget; }

// Mirror of modifiersOf in HostWidget.cpp, so these four masks come back unchanged in the
// toolkit's event; other bits are dropped.
Qt::KeyboardModifiers toQtModifiers(unsigned flags)
{
    Qt::KeyboardModifiers m;
    if (flags & kShiftKeyMask)
        m |= Qt::ShiftModifier;
    if (flags & kControlKeyMask)
        m |= Qt::ControlModifier;
    if (flags & kAlternateKeyMask)
        m |= Qt::AltModifier;
    if (flags & kCommandKeyMask)
        m |= Qt::MetaModifier;
    return m;
}

}

EventSynthesizer::EventSynthesizer(Window& window) : window_(window) { Application::shared(); }

double EventSynthesizer::doubleClickInterval()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

void EventSynthesizer::advanceTime(double seconds)
{
    // Negative input counts as zero, so the unsigned clock never runs backwards. Rounding is to
    // whole milliseconds: 0.25 adds 250, 0.0004 adds nothing.
    clockMs_ += static_cast<unsigned long long>(std::llround(std::max(0.0, seconds) * 1000.0));
}

void EventSynthesizer::send(int qtType, Point inWindow, int button, int buttons, unsigned modifiers)
{
    HostWidget& host = hostOf(window_);
    const QPointF local = host.widgetPointFromWindow(inWindow);
    const QPointF global = host.mapToGlobal(local);
    QMouseEvent event(static_cast<QEvent::Type>(qtType), local, local, global, static_cast<Qt::MouseButton>(button),
                      Qt::MouseButtons(buttons), toQtModifiers(modifiers));
    clockMs_ += 1;
    event.setTimestamp(clockMs_);
    QApplication::sendEvent(&host, &event);
}

void EventSynthesizer::mouseDown(Point inWindow, unsigned modifiers)
{
    // Qt's button state includes a button on its own press but not on its release, hence set
    // before sending here and cleared before sending in mouseUp.
    buttonsDown_ |= Qt::LeftButton;
    // As Qt's own input does: a press soon after one that began a click arrives as a
    // double-click event instead, and the press after that begins anew.
    const unsigned long long interval =
        static_cast<unsigned long long>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // clockMs_ + 1 is the stamp send is about to give. Two click calls on a fresh object press at
    // 1001 and 1003, a gap of 2, so the second goes out as a double click; pairOpen_ is then false
    // and a third goes out as a plain press.
    const bool doubleClick = pairOpen_ && clockMs_ + 1 - lastPressMs_ < interval;
    send(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, inWindow, Qt::LeftButton,
         buttonsDown_, modifiers);
    pairOpen_ = !doubleClick;
    lastPressMs_ = clockMs_;
}

void EventSynthesizer::mouseDragged(Point inWindow, unsigned modifiers)
{
    // The left button is reported as held even without a mouseDown, but HostWidget makes a drag of
    // it only when an earlier press found a view.
    send(QEvent::MouseMove, inWindow, Qt::NoButton, buttonsDown_ | Qt::LeftButton, modifiers);
}

void EventSynthesizer::mouseUp(Point inWindow, unsigned modifiers)
{
    buttonsDown_ &= ~Qt::LeftButton;
    send(QEvent::MouseButtonRelease, inWindow, Qt::LeftButton, buttonsDown_, modifiers);
}

void EventSynthesizer::mouseMoved(Point inWindow) { send(QEvent::MouseMove, inWindow, Qt::NoButton, buttonsDown_, 0); }

void EventSynthesizer::rightMouseDown(Point inWindow)
{
    send(QEvent::MouseButtonPress, inWindow, Qt::RightButton, buttonsDown_ | Qt::RightButton, 0);
    send(QEvent::MouseButtonRelease, inWindow, Qt::RightButton, buttonsDown_, 0);
}

void EventSynthesizer::scrollWheel(Point inWindow, double notches, unsigned modifiers)
{
    // A notch is 120 units, so 0.5 becomes 60. The zero pixel delta makes HostWidget treat the
    // scroll as not precise.
    sendWheel(inWindow, 0, static_cast<int>(std::lround(notches * 120.0)), Qt::NoScrollPhase, modifiers);
}

void EventSynthesizer::scrollPoints(Point inWindow, double points, ScrollWheelEvent::Phase phase)
{
    const Qt::ScrollPhase qtPhase = phase == ScrollWheelEvent::Phase::began     ? Qt::ScrollBegin
                                    : phase == ScrollWheelEvent::Phase::changed ? Qt::ScrollUpdate
                                    : phase == ScrollWheelEvent::Phase::ended   ? Qt::ScrollEnd
                                                                                : Qt::NoScrollPhase;
    // Whole pixels only: 2.6 points become 3 pixels and 12 angle units, which HostWidget reads as
    // 3 points and 0.1 notches. Points that round to 0 arrive as a scroll that is not precise,
    // with the phase intact.
    const int pixels = static_cast<int>(std::lround(points));
    sendWheel(inWindow, pixels, pixels * 4, qtPhase, 0);
}

void EventSynthesizer::sendWheel(Point inWindow, int pixelsY, int eighthsOfDegreeY, int phase, unsigned modifiers)
{
    HostWidget& host = hostOf(window_);
    const QPointF local = host.widgetPointFromWindow(inWindow);
    QWheelEvent event(local, host.mapToGlobal(local), QPoint(0, pixelsY), QPoint(0, eighthsOfDegreeY), Qt::MouseButtons(buttonsDown_),
                      toQtModifiers(modifiers), static_cast<Qt::ScrollPhase>(phase), false);
    clockMs_ += 1;
    event.setTimestamp(clockMs_);
    QApplication::sendEvent(&host, &event);
}

void EventSynthesizer::click(Point inWindow)
{
    mouseDown(inWindow);
    mouseUp(inWindow);
}

std::string EventSynthesizer::toolTipAt(Point inWindow)
{
    HostWidget& host = hostOf(window_);
    const QPoint local = host.widgetPointFromWindow(inWindow).toPoint();
    QHelpEvent event(QEvent::ToolTip, local, host.mapToGlobal(local));
    QApplication::sendEvent(&host, &event);
    return host.lastToolTip();
}

EventSynthesizer::DropResult EventSynthesizer::dropFiles(Point inWindow, const std::vector<std::string>& paths)
{
    HostWidget& host = hostOf(window_);
    const QPointF local = host.widgetPointFromWindow(inWindow);
    // The events keep only a pointer to this object, so it has to outlive all three.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls.push_back(QUrl::fromLocalFile(toQString(path)));
    data.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;

    DropResult result;
    QDragEnterEvent enter(local.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&host, &enter);
    // A refused entry ends the drag here: the result keeps its defaults and no move or drop is
    // sent.
    if (!enter.isAccepted())
        return result;
    // HostWidget settles on a single action, so a target that answers copy and link together is
    // reported as copy.
    switch (enter.dropAction()) {
    case Qt::CopyAction:
        result.enteredOperation = kDragOperationCopy;
        break;
    case Qt::LinkAction:
        result.enteredOperation = kDragOperationLink;
        break;
    case Qt::MoveAction:
        result.enteredOperation = kDragOperationMove;
        break;
    default:
        break;
    }
    QDragMoveEvent move(local.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&host, &move);
    QDropEvent drop(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&host, &drop);
    result.accepted = host.lastDropAccepted();
    return result;
}

}
