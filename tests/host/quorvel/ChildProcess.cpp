#include "ChildProcess.h"

#include "../render/SoundFiles.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvel::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::string& logFolder)
{
    static int counter = 0;
    const std::string stem = logFolder + "/child-" + std::to_string(++counter);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";

    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // The test's own environment, with the given variables replaced or added.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (environment.count(name) == 0)
            envStrings.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // A program that is not there is not started, as a spawn would refuse it.
    if (::access(program.c_str(), X_OK) != 0)
        return;
    // Forked rather than spawned, for the one call between fork and exec that ends the
    // child with the test: a test that aborts, fails an assertion in a destructor or
    // is killed by ctest's timeout leaves no server or standalone behind. SIGTERM, as
    // stop() sends: a JACK server then takes its entry out of the machine's registry of
    // servers, which holds eight. Between fork and exec only async-signal-safe calls,
    // on what was made above.
    const char* outPath = outPath_.c_str();
    const char* errPath = errPath_.c_str();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(127);  // the test went before the call took hold
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        for (const int fd : {in, out, err})
            if (fd > 2)
                ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid > 0)
        pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0)
        stop(SIGKILL, 5.0);
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // A child ended by a signal has no exit code and is reported as -1.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Once reaped, the process id may be reused by the system, so it must not be signalled
        // again.
        pid_ = -1;
        return false;
    }
    return true;
}

int ChildProcess::wait(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        // After the deadline the child is killed and reaped with a blocking waitpid, so that no
        // zombie remains.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return exitCode_ = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

int ChildProcess::stop(int signal, double seconds)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
    return wait(seconds);
}

std::string ChildProcess::out() const { return fileBytes(outPath_); }

std::string ChildProcess::err() const { return fileBytes(errPath_); }

} // namespace quorvel::test
