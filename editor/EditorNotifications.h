#pragma once

// The names of the notifications the editor's controls post to the default
// notification centre, with the control as the object. The main view observes them.

namespace quorvel::editor {

// VLKnob: every drag step, a double click (a reset request), every mouse-up.
inline constexpr const char* kknobValueChangedNotification = "Quorvel_KnobValueChangedNotification";
inline constexpr const char* kknobValueResetToDefaultNotification = "Quorvel_KnobValueDefaultValueNotification";
inline constexpr const char* kknobMovementEndedNotification = "Quorvel_KnobMovementEndedNotification";
// VLButton: every mouse-down (the state has already flipped).
inline constexpr const char* kButtonValueChangeNotification = "Quorvel_ButtonValueChangeNotification";
// LoopView: every mouse-up while a sample is loaded.
inline constexpr const char* kSelectedAreaChangedNotification = "Quorvel_kSelectedAreaChangedNotification";

}
