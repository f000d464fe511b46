#include "host/quorvel/CommandLine.h"
#include "host/quorvel/HeadlessRun.h"
#include "host/quorvel/WindowRun.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
    using namespace quorvel;
    // A file that reaches the size limit is a failed write the program reports (as a
    // full disk), not a signal that ends it with the session's state unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const auto parsed = parseStandaloneCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        switch (parsed.action) {
        case ParsedStandaloneCommandLine::Action::help:
            std::fputs(standaloneUsageText().c_str(), stdout);
            return kStandaloneOk;
        case ParsedStandaloneCommandLine::Action::version:
            std::printf("quorvel %s\n", QUORVEL_VERSION);
            return kStandaloneOk;
        case ParsedStandaloneCommandLine::Action::usageError:
            std::fprintf(stderr, "quorvel: %s\n", parsed.error.c_str());
            return kStandaloneUsage;
        case ParsedStandaloneCommandLine::Action::run:
            break;
        }
        return parsed.options.gui ? runWindow(parsed.options, argc, argv) : runHeadless(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: %s\n", e.what());
        return kStandaloneFailure;
    }
}
