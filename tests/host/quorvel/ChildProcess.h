#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvel::test {

// A program the test starts and stops itself (quorvel, a JACK server), with its
// standard output and error going to files in a folder of the test. It is sent SIGTERM
// when the thread that started it ends, however the test ends (an abort, a kill): start it
// from the test's own thread, not from a thread that ends before it should.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::string& logFolder);
    ~ChildProcess();  // stops it (SIGKILL) if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // Sends a signal and waits up to `seconds` for the exit; the exit code, or -1 for
    // a program that did not exit normally in time (it is killed then).
    int stop(int signal, double seconds = 10.0);
    // Waits for an exit without signalling it.
    int wait(double seconds = 10.0);

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    std::string outPath_;
    std::string errPath_;
};

} // namespace quorvel::test
