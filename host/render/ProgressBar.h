#pragma once

#include <cstdint>
#include <cstdio>

namespace quorvel {

// A one-line progress bar redrawn in place on a terminal: percentage and seconds
// rendered. It draws only when enabled and only when the shown value changes.
class ProgressBar {
public:
    ProgressBar(std::FILE* stream, bool enabled, double rate);   // CT
    ~ProgressBar();                                               // CT: ends the line

    void update(std::uint64_t done, std::uint64_t expected);      // CT
    void finish();                                                // CT

    // Whether a stream is a terminal a bar can be drawn on.      // CT
    static bool isTerminal(std::FILE* stream);

private:
    std::FILE* stream_;
    bool enabled_;
    double rate_;
    int shownTenths_ = -1;
    bool drawn_ = false;
};

} // namespace quorvel
