#pragma once

// Work that runs on the main thread after a delay, once or at a steady pace, from the
// GUI's event loop (a host's idle calls drive it too). Its work never runs after the
// timer is stopped or destroyed. What the work throws is logged and swallowed, as for
// every handler. Main thread only. // CT

#include <functional>
#include <memory>

namespace quorvel::ui {

class Timer {
public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs `work` once, `seconds` from now; starting again replaces what was set.
    void startOnce(double seconds, std::function<void()> work);
    // Runs `work` every `seconds` until stopped.
    void startRepeating(double seconds, std::function<void()> work);
    void stop();
    bool isActive() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::ui
