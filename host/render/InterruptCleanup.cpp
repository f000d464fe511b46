#include "host/render/InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace quorvel {

namespace {

// What the handler may touch: a fixed buffer and a flag, nothing that allocates.
char watchedPath[4096];
std::atomic<bool> watching{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");
bool installed = false;

extern "C" void removeAndReraise(int signal)
{
    if (watching)
        ::unlink(watchedPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InterruptCleanup::watch(const std::string& path)
{
    watching = false;
    if (path.empty() || path.size() >= sizeof watchedPath)
        return;
    std::memcpy(watchedPath, path.c_str(), path.size() + 1);
    if (!installed) {
        struct sigaction action {};
        action.sa_handler = removeAndReraise;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaction(s, &action, nullptr);
        installed = true;
    }
    watching = true;
}

void InterruptCleanup::clear() { watching = false; }

} // namespace quorvel
