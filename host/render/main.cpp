/*
 * Passes the arguments after the program name to renderMain() and returns its result; an escaping
 * std::exception becomes a line on stderr and kExitFailure.
 */
#include "host/render/InterruptCleanup.h"
#include "host/render/RenderJob.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    quorvel::InterruptCleanup::ignoreWriteSignals();
    try {
        return quorvel::renderMain(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-render: %s\n", e.what());
        return quorvel::kExitFailure;
    }
}
