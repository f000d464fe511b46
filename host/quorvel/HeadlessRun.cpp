#include "host/quorvel/HeadlessRun.h"

#include "host/quorvel/StandaloneSession.h"
#include "host/quorvel/StopSignals.h"
#include "platform/cf/RunLoop.h"

#include <cstdio>

namespace quorvel {

namespace {

void printStatus(const std::string& line) { std::fprintf(stderr, "quorvel: %s\n", line.c_str()); }

} // namespace

int runHeadless(const StandaloneOptions& options)
{
    StopSignals::install();

    RunLoop& loop = RunLoop::current();
    StandaloneSession session(loop, printStatus);
    if (session.start(options) != StandaloneSession::StartResult::ok) {
        printStatus(session.error());
        return kStandaloneFailure;
    }
    std::fprintf(stderr, "quorvel: playing as JACK client '%s' at %d Hz, %u frames per period; Ctrl-C quits\n",
                 session.engine().clientName().c_str(), int(session.engine().sampleRate()),
                 unsigned(session.engine().maxFrames()));

    // The run loop carries the engine's re-initialisations and its reconnections after
    // a server stopped; the stop flag is looked at between its turns, since a signal
    // handler may do no more than set it.
    while (!StopSignals::requested())
        loop.run(0.05);

    const auto xruns = session.engine().xruns();
    session.stop();
    if (xruns > 0)
        std::fprintf(stderr, "quorvel: %llu xruns while playing\n", static_cast<unsigned long long>(xruns));
    return kStandaloneOk;
}

} // namespace quorvel
