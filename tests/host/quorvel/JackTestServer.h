#pragma once

#include "ChildProcess.h"

#include <jack/jack.h>

#include <memory>
#include <string>

namespace quorvel::test {

// A JACK server of the test's own, on the dummy backend at 48 kHz with 256-frame
// periods (or the rate and period given), under a name no other server uses (so it
// never meets the user's server or another test's). Stopped with the object.
class JackTestServer {
public:
    static constexpr int kRate = 48000;
    static constexpr int kPeriod = 256;

    // At another rate or period, or under a name given (a server started again under
    // the name of one that stopped); an empty name makes one up.
    explicit JackTestServer(const std::string& logFolder, int rate = kRate, int period = kPeriod,
                            const std::string& name = {});
    ~JackTestServer();

    // Whether the server came up and accepts clients.
    bool ready() const { return ready_; }
    // Stops the server now (as the object's end does); true when it is gone.
    bool stop();
    int rate() const { return rate_; }
    const std::string& name() const { return name_; }
    std::string log() const { return process_ ? process_->err() + process_->out() : std::string(); }

    // A client of the test on this server (null on failure), named
    // uniqueClientName(clientName).
    jack_client_t* openClient(const std::string& clientName) const;
    // JACK keeps its clients' sockets under their names alone, so two clients of one
    // name on two servers at once get in each other's way: every client a test makes
    // carries the test's process id.
    static std::string uniqueClientName(const std::string& stem);

    // A name for a server that is not running.
    static std::string unusedName();

private:
    std::string name_;
    int rate_ = kRate;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Waits until `condition` holds, polling; false if it never did within `seconds`.
template <typename Condition> bool waitFor(Condition condition, double seconds = 10.0);

} // namespace quorvel::test

#include <chrono>
#include <thread>

template <typename Condition> bool quorvel::test::waitFor(Condition condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
