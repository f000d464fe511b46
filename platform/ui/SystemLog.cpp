/*
 * Sends each message to the installed sink, or to standard error when there is none, with
 * gSinkMutex guarding the sink.
 */
#include "platform/ui/SystemLog.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace quorvel::ui {

namespace {
std::mutex gSinkMutex;
SystemLogSink gSink;
}

void systemLog(std::string_view message)
{
    // The sink runs from a copy after the lock is released, so it can replace itself without
    // deadlocking.
    SystemLogSink sink;
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        sink = gSink;
    }
    if (sink) {
        sink(message);
        return;
    }
    std::string line = program_invocation_short_name;
    line += ": ";
    line += message;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

SystemLogSink setSystemLogSinkForTesting(SystemLogSink sink)
{
    std::lock_guard<std::mutex> lock(gSinkMutex);
    std::swap(gSink, sink);
    return sink;
}

}
