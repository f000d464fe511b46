#pragma once

#include <string>

namespace quorvel {

// Removes one temporary file when the program is interrupted (SIGINT, SIGTERM,
// SIGHUP), then lets the signal end the program as it would have. Only one file is
// watched at a time: the output being written. Main thread only.
class InterruptCleanup {
public:
    // Watches `path` from now on (an empty path watches nothing).            // CT
    static void watch(const std::string& path);
    static void clear();                                                       // CT
};

} // namespace quorvel
