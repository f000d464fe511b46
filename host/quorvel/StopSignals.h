#pragma once

namespace quorvel {

// SIGINT and SIGTERM ask the program to quit: the handler only sets a flag, which the
// main loop (the headless loop, the window's timer) looks at, and the program then
// closes its JACK client and keeps its state as at any other quit.
class StopSignals {
public:
    static void install();   // CT
    static bool requested(); // CT
};

} // namespace quorvel
