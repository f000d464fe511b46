/*
 * Turns two signals into one flag that is polled and never cleared.
 */
#include "host/quorvel/StopSignals.h"

#include <atomic>
#include <csignal>

namespace quorvel {

namespace {

std::atomic<bool> stopRequested{false};
// A lock in the flag could deadlock if the signal interrupted a thread that was holding it.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");

extern "C" void requestStop(int) { stopRequested.store(true); }

} // namespace

void StopSignals::install()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignals::requested() { return stopRequested.load(); }

} // namespace quorvel
