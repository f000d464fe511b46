#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvel {

// Keeps the process callback out of the instrument while the control thread
// re-initialises it, without ever making the process callback wait: a callback that
// finds the gate closed plays silence for that cycle instead.
//
// One state word: open, rendering (the process callback is inside), closed (the
// control thread is inside). Each side enters only from "open" with a single
// compare-and-swap, so the two can never be inside together.
class RenderGate {
public:
    // Answers whether the process callback may render now; if so, leave() must follow.  // RT
    bool tryEnter() noexcept
    {
        State expected = State::open;
        return state_.compare_exchange_strong(expected, State::rendering, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void leave() noexcept { state_.store(State::open, std::memory_order_release); }  // RT

    // Waits until no callback is inside and keeps every later one out until open(). A
    // callback lasts one JACK period at most, so the wait is short.                   // CT
    void close()
    {
        for (;;) {
            State expected = State::open;
            if (state_.compare_exchange_weak(expected, State::closed, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    void open() noexcept { state_.store(State::open, std::memory_order_release); }  // CT

private:
    enum class State { open, rendering, closed };
    std::atomic<State> state_{State::open};
    static_assert(std::atomic<State>::is_always_lock_free);
};

} // namespace quorvel
