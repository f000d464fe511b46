#pragma once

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
};

} // namespace quorvel
