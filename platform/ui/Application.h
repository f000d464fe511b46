#pragma once

// The GUI application of the process and the bridge that drives the main thread's
// run loop (platform/cf) from the toolkit's event loop: work posted to the main run
// loop from any thread wakes the event loop, which drains the run loop in its current
// mode; timed work arms a timer for when it falls due. Nothing polls.
//
// The run loop's mode is kDefaultRunLoopMode normally and kModalPanelRunLoopMode
// while a modal panel is up (see ModalRunLoopMode), so listener events queued for
// the default mode wait until the panel closes.
//
// Main thread only. // CT

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::ui {

inline constexpr std::string_view kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr std::string_view kModalPanelRunLoopMode = "NSModalPanelRunLoopMode";

class Application {
public:
    // The application, made on first use: it takes the process's existing GUI
    // application when a host already made one, and otherwise makes its own. Either
    // way the calling thread's run loop is bridged from then on. Call it on the main
    // thread before making windows. // CT
    static Application& shared();
    // Whether shared() has been called (and shutdown() has not).
    static bool exists();
    // Ends the bridge and, when this toolkit made the GUI application, destroys it.
    // Call once before the process ends (after every window is gone). // CT
    static void shutdown();

    // Runs the event loop until quit(). // CT
    int run();
    void quit();

    // Handles the events that are pending now (posted run-loop work included). // CT
    void processEvents();
    // Runs the event loop for the time given, or until the condition holds (checked
    // after each event); answers whether it held. // CT
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    void runFor(double seconds);

    // The mode the run loop is drained in now.
    std::string currentRunLoopMode() const;

    // Used by ModalRunLoopMode.
    void pushRunLoopMode(std::string_view mode);
    void popRunLoopMode();

    struct Impl;

private:
    Application();
    ~Application();
};

// While one exists the main run loop runs in the modal panel mode. // CT
class ModalRunLoopMode {
public:
    explicit ModalRunLoopMode(std::string_view mode = kModalPanelRunLoopMode);
    ~ModalRunLoopMode();
    ModalRunLoopMode(const ModalRunLoopMode&) = delete;
    ModalRunLoopMode& operator=(const ModalRunLoopMode&) = delete;
};

}
