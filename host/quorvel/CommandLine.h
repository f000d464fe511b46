#pragma once

#include <string>
#include <vector>

namespace quorvel {

// What one start of quorvel was asked to do.
struct StandaloneOptions {
    bool gui = true;
    bool connectOutputs = true;
    std::vector<std::string> midiSources;  // --midi-connect, in the order given
    // --capture-connect: the first feeds in_left (and in_right when it is the only
    // one), the second in_right.
    std::vector<std::string> captureSources;
    double captureSeconds = 10.0;          // --capture-seconds, 1 to 60
    std::string statePath;                 // --state: instead of the last state
    std::string clientName = "Quorvel";
};

struct ParsedStandaloneCommandLine {
    enum class Action { run, help, version, usageError };
    Action action = Action::run;
    StandaloneOptions options;
    std::string error;  // for usageError: one line naming the argument
};

// Parses the arguments after the program name.                               // CT
ParsedStandaloneCommandLine parseStandaloneCommandLine(const std::vector<std::string>& arguments);
// The --help text.                                                           // CT
std::string standaloneUsageText();

// Exit statuses of quorvel.
enum StandaloneExit : int { kStandaloneOk = 0, kStandaloneFailure = 1, kStandaloneUsage = 2 };

} // namespace quorvel
