#include "JackTestServer.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace quorvel::test {

namespace {

std::string uniqueName(const char* stem)
{
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

extern "C" void quietJack(const char*) {}

} // namespace

std::string JackTestServer::unusedName() { return uniqueName("quorvel-test-none"); }

JackTestServer::JackTestServer(const std::string& logFolder, int rate, int period, const std::string& name)
    : name_(name.empty() ? uniqueName("quorvel-test") : name), rate_(rate)
{
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    // --no-realtime: a container rarely grants real-time scheduling, and the dummy
    // backend keeps time without it. --sync: each period waits for the whole graph, so
    // a machine busy with other tests makes periods late instead of dropping a client's
    // work (what the tests compare frame for frame).
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/jackd",
        std::vector<std::string>{"--no-realtime", "--sync", "-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p",
                                 std::to_string(period)},
        std::map<std::string, std::string>{}, logFolder);
    if (!process_->started())
        return;
    ready_ = waitFor(
        [&] {
            if (!process_->running())
                return true;
            jack_client_t* probe = openClient("quorvel-test-probe");
            if (probe == nullptr)
                return false;
            jack_client_close(probe);
            return true;
        },
        20.0);
    ready_ = ready_ && process_->running();
}

JackTestServer::~JackTestServer() { stop(); }

bool JackTestServer::stop()
{
    if (!process_)
        return true;
    process_->stop(SIGTERM, 10.0);
    const bool gone = !process_->running();
    ready_ = false;
    return gone;
}

std::string JackTestServer::uniqueClientName(const std::string& stem) { return stem + "-" + std::to_string(::getpid()); }

jack_client_t* JackTestServer::openClient(const std::string& clientName) const
{
    jack_status_t status{};
    return jack_client_open(uniqueClientName(clientName).c_str(), JackOptions(JackNoStartServer | JackServerName), &status,
                            name_.c_str());
}

} // namespace quorvel::test
