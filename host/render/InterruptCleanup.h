#pragma once

#include <csignal>
#include <string>

namespace quorvel {

// Removes one temporary file when a signal ends the program (an interrupt, a hang-up,
// a termination, a timer or CPU limit, a crash: every signal whose default action ends
// the process), then lets the signal take its course as it would have, through the
// handler that was installed before (a sanitizer's, for a crash) or the default
// action. Only one file is watched at a time: the output being written. Main thread
// only.
class InterruptCleanup {
public:
    // Watches `path` from now on (an empty path watches nothing).            // CT
    static void watch(const std::string& path);
    static void clear();                                                       // CT

    // SIGPIPE and SIGXFSZ are ignored: a closed pipe on standard output, or a file
    // that reaches the size limit, then shows as a failed write that the program
    // reports and cleans up after like any other.                              // CT
    static void ignoreWriteSignals();

    // Holds the signals that come from outside (interrupt, termination, timers) back
    // while it lives, so that none can end the program between making a file and
    // watching it; one that arrived meanwhile is delivered when the hold ends.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sigset_t previous_;
    };
};

} // namespace quorvel
