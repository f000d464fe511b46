#include "host/render/InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace quorvel {

namespace {

// Every signal whose default action ends the process, apart from SIGKILL and SIGSTOP
// (which cannot be caught) and the two that are ignored instead.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT,
                                 SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Those of them that come from outside; the rest are faults of the program itself,
// which must never be blocked.
constexpr int kAsynchronousSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                        SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// What the handler may touch: fixed buffers and a flag, nothing that allocates.
char watchedPath[4096];
std::atomic<bool> watching{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");
struct sigaction previous[NSIG];
bool installed = false;

extern "C" void removeAndReraise(int signal)
{
    if (watching.exchange(false))
        ::unlink(watchedPath);
    // Hand the signal on to whoever had it before; it is delivered again once this
    // handler returns (a fault re-executes, a raised signal was blocked until now).
    sigaction(signal, &previous[signal], nullptr);
    if (previous[signal].sa_handler == SIG_IGN)
        return;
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
        for (int s : kFatalSignals)
            sigaction(s, &action, &previous[s]);
        installed = true;
    }
    watching = true;
}

void InterruptCleanup::clear() { watching = false; }

InterruptCleanup::Hold::Hold()
{
    sigset_t held;
    sigemptyset(&held);
    for (int s : kAsynchronousSignals)
        sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptCleanup::Hold::~Hold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void InterruptCleanup::ignoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace quorvel
