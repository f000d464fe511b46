#pragma once

// Mouse events and drag information as views receive them.

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::ui {

enum class EventType {
    LeftMouseDown,
    LeftMouseUp,
    LeftMouseDragged,
    RightMouseDown,
    RightMouseUp,
    MouseMoved,
    MouseEntered,
    MouseExited,
};

enum ModifierFlags : unsigned {
    kShiftKeyMask = 1u << 17,
    kControlKeyMask = 1u << 18,
    kAlternateKeyMask = 1u << 19,
    kCommandKeyMask = 1u << 20,
};

class MouseEvent {
public:
    MouseEvent(EventType type, Point locationInWindow, Point screenLocation, int clickCount, unsigned modifierFlags,
               double timestamp, int trackingNumber = 0, void* userData = nullptr)
        : type_(type), locationInWindow_(locationInWindow), screenLocation_(screenLocation), clickCount_(clickCount),
          modifierFlags_(modifierFlags), timestamp_(timestamp), trackingNumber_(trackingNumber), userData_(userData)
    {
    }

    EventType type() const { return type_; }
    // Points in the window's content, origin bottom-left; views convert it with
    // convertPointFromView(location, nullptr).
    Point locationInWindow() const { return locationInWindow_; }
    // The pointer on the screen, points, origin at the bottom-left of the screen
    // area, y up. Keeps counting while a drag leaves the window.
    Point screenLocation() const { return screenLocation_; }
    // 1 for a single click, 2 for the second press of a double click, 3 for the
    // third of a triple click, and so on; 0 for moves.
    int clickCount() const { return clickCount_; }
    unsigned modifierFlags() const { return modifierFlags_; }
    // Seconds since an arbitrary start.
    double timestamp() const { return timestamp_; }
    // For entered and exited events: the tracking rectangle's tag and user data.
    int trackingNumber() const { return trackingNumber_; }
    void* userData() const { return userData_; }

    // The pointer's screen position now (while an event is dispatched: that event's),
    // y up. // CT
    static Point mouseLocation();

private:
    EventType type_;
    Point locationInWindow_;
    Point screenLocation_;
    int clickCount_;
    unsigned modifierFlags_;
    double timestamp_;
    int trackingNumber_;
    void* userData_;
};

// A turn of a mouse wheel or a scroll on a touchpad, for the view under the pointer.
// Wheels report notches (one notch a line; high-resolution wheels report fractions of
// one), touchpads and other smooth devices a distance in points, in phases from the
// finger's touch to its lift. Up and away from the user are positive.
class ScrollWheelEvent {
public:
    enum class Phase { none, began, changed, ended };

    ScrollWheelEvent(Point locationInWindow, double deltaY, double scrollingDeltaY, bool preciseDeltas, Phase phase,
                     unsigned modifierFlags, double timestamp)
        : locationInWindow_(locationInWindow), deltaY_(deltaY), scrollingDeltaY_(scrollingDeltaY),
          preciseDeltas_(preciseDeltas), phase_(phase), modifierFlags_(modifierFlags), timestamp_(timestamp)
    {
    }

    Point locationInWindow() const { return locationInWindow_; }
    // Notches (lines) moved, fractional on smooth devices.
    double deltaY() const { return deltaY_; }
    // Points moved, when the device reports them (hasPreciseScrollingDeltas), else 0.
    double scrollingDeltaY() const { return scrollingDeltaY_; }
    bool hasPreciseScrollingDeltas() const { return preciseDeltas_; }
    // none for a wheel, which has no touch and lift.
    Phase phase() const { return phase_; }
    unsigned modifierFlags() const { return modifierFlags_; }
    double timestamp() const { return timestamp_; }

private:
    Point locationInWindow_;
    double deltaY_;
    double scrollingDeltaY_;
    bool preciseDeltas_;
    Phase phase_;
    unsigned modifierFlags_;
    double timestamp_;
};

// Drag types a view can register for.
inline constexpr const char* kFilenamesPboardType = "NSFilenamesPboardType";

enum DragOperation : unsigned {
    kDragOperationNone = 0,
    kDragOperationCopy = 1,
    kDragOperationLink = 2,
    kDragOperationGeneric = 4,
    kDragOperationMove = 16,
};

class DraggingInfo {
public:
    DraggingInfo(std::vector<std::string> filenames, Point locationInWindow, unsigned sourceOperationMask)
        : filenames_(std::move(filenames)), locationInWindow_(locationInWindow), sourceOperationMask_(sourceOperationMask)
    {
    }
    // The file-name list: local paths of the dropped files, in the order dragged.
    const std::vector<std::string>& filenames() const { return filenames_; }
    Point locationInWindow() const { return locationInWindow_; }
    unsigned sourceOperationMask() const { return sourceOperationMask_; }

private:
    std::vector<std::string> filenames_;
    Point locationInWindow_;
    unsigned sourceOperationMask_;
};

}
