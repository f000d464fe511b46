/*
 * Spawns a program with its output sent to files, then polls, signals and reaps it. The
 * constructor sets pid_ only if the spawn succeeds, and a positive pid_ means there is still a
 * child to reap. running() and wait() clear it once the child has been collected and keep the
 * result in exitCode_, so stop() and wait() can be called again after the exit.
 */
#include "ChildProcess.h"

#include "../render/SoundFiles.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvel::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::string& logFolder)
{
    // Counts across all instances in the test process, so two children logging to the same folder
    // get different files.
    static int counter = 0;
    const std::string stem = logFolder + "/child-" + std::to_string(++counter);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";

    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    // argv holds pointers into argStrings, which must not grow or change from here until the
    // spawn. envp depends on envStrings in the same way.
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // The program is not searched for in PATH, so it has to be given as a path. On failure pid_
    // stays -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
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
