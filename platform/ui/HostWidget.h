#pragma once

// The Qt widget behind a Window: it paints the view tree and turns Qt's input into
// the toolkit's events (hit-testing, click counts, the press's mouse grab, tracking
// rectangles, tool tips, file drops). Internal to the toolkit.

#include "platform/ui/Event.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QMimeData>
#include <QWidget>
#include <QWindow>

#include <memory>

#include <string>
#include <vector>

namespace quorvel::ui {

class HostWidget : public QWidget {
public:
    explicit HostWidget(Window& window);

    // Window content coordinates (y up) from widget coordinates and back.
    Point windowPointFromWidget(const QPointF& p) const;
    QPointF widgetPointFromWindow(Point p) const;

    void forgetView(View* view);
    const std::string& lastToolTip() const { return lastToolTip_; }
    bool lastDropAccepted() const { return lastDropAccepted_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void press(const QMouseEvent& e);
    MouseEvent makeEvent(EventType type, const QMouseEvent& e, int clickCount) const;
    void updateTracking(const MouseEvent& base, bool pointerInside);
    View* dropTargetAt(Point inWindow) const;
    static std::vector<std::string> localPaths(const QMimeData* data);

    Window& window_;
    View* mouseTarget_ = nullptr;
    View* dragTarget_ = nullptr;
    // Click counting: presses close in time and place make one multiple click.
    unsigned long long lastPressTime_ = 0;
    QPointF lastPressPosition_;
    int lastClickCount_ = 0;
    bool havePressed_ = false;
    bool pressOpen_ = false;  // a press was delivered and its release has not come
    std::string lastToolTip_;
    bool lastDropAccepted_ = false;
};

struct Window::Impl {
    std::unique_ptr<View> content;
    std::unique_ptr<HostWidget> widget;
    std::unique_ptr<QWindow> foreignParent;
};

}
