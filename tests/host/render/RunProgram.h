#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

struct ProgramResult {
    int exitCode = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments, with extra environment variables, and collects its
// standard output and error (through files, so neither can block the other).
// `prepareChild` runs in the child just before the program starts (limits, other
// standard streams).
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {},
                         const std::function<void()>& prepareChild = {});

// The lines of a text, without their line breaks.
std::vector<std::string> linesOf(const std::string& text);

} // namespace quorvel::test
