#include "host/quorvel/JackConnection.h"

#include "platform/cf/RunLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// libjack reports a failed attempt to reach a server on stderr in its own words, some
// of them (its metadata database) past the error hook; while a client is opened,
// stderr goes nowhere, so that the one line the program prints is the only one the
// user sees. (A line another thread prints in that moment is lost with them; the
// status lines are printed before an attempt starts.)
class StderrSilenced {
public:
    StderrSilenced()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && nowhere >= 0)
            ::dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0)
            ::close(nowhere);
    }
    ~StderrSilenced()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_ = -1;
};

extern "C" void printJackError(const char* message) { std::fprintf(stderr, "JACK: %s\n", message); }

extern "C" void dropJackMessage(const char*) {}

std::mutex& openMutex()
{
    // One attempt at a time in the process: the silenced stderr and libjack's error
    // hook are the process's.
    static std::mutex mutex;
    return mutex;
}

} // namespace

jack_client_t* JackConnection::open(const std::string& clientName, bool retrying, std::string* error)
{
    jack_status_t status{};
    jack_client_t* client = nullptr;
    {
        const std::lock_guard lock(openMutex());
        jack_set_info_function(dropJackMessage);
        jack_set_error_function(dropJackMessage);
        {
            const StderrSilenced silenced;
            client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        }
        // Once connected, what libjack has to say is worth a line.
        jack_set_error_function(printJackError);
    }
    if (client != nullptr)
        return client;
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string serverName = server != nullptr && *server != '\0' ? server : "default";
    if (status & JackServerFailed) {
        *error = "no JACK server is running (server '" + serverName +
                 "'); start one with 'jackd -d alsa' (or qjackctl, or PipeWire's JACK: pw-jack quorvel)" +
                 (retrying ? "; quorvel connects as soon as one runs" : ", then start quorvel again");
    } else {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", unsigned(status));
        *error = "the JACK server '" + serverName + "' refused the client '" + clientName + "' (status " + code + ")" +
                 (retrying ? "; quorvel tries again every second" : "");
    }
    return nullptr;
}

// What the attempts' thread and the control thread share. The thread holds it as long
// as it runs, so a stopped connection may go before its last attempt has ended.
struct JackConnection::Attempts {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool running = true;
};

JackConnection::JackConnection(RunLoop& controlLoop) : controlLoop_(controlLoop) {}

JackConnection::~JackConnection() { stop(); }

void JackConnection::start(const std::string& clientName, std::function<void(jack_client_t*)> connected,
                           std::function<void(const std::string&)> failed)
{
    stop();
    auto attempts = std::make_shared<Attempts>();
    attempts_ = attempts;
    std::shared_ptr<RunLoop> loop = controlLoop_.shared();
    std::thread([attempts, loop, clientName, connected = std::move(connected), failed = std::move(failed)] {
        std::string lastReason;
        for (;;) {
            std::string reason;
            jack_client_t* client = open(clientName, true, &reason);
            std::unique_lock lock(attempts->mutex);
            if (attempts->stopped) {
                attempts->running = false;
                lock.unlock();
                if (client != nullptr)
                    jack_client_close(client);
                return;
            }
            if (client != nullptr) {
                // Handed over on the control thread, unless the connection was stopped
                // by then: then nobody takes the client, and it is closed there.
                loop->perform(
                    [attempts, client, connected] {
                        bool take = false;
                        {
                            const std::lock_guard held(attempts->mutex);
                            take = !attempts->stopped;
                            attempts->running = false;
                        }
                        if (take)
                            connected(client);
                        else
                            jack_client_close(client);
                    },
                    nullptr, RunLoop::kCommonModes);
                return;
            }
            if (reason != lastReason) {
                lastReason = reason;
                loop->perform(
                    [attempts, reason, failed] {
                        bool tell = false;
                        {
                            const std::lock_guard held(attempts->mutex);
                            tell = !attempts->stopped;
                        }
                        if (tell)
                            failed(reason);
                    },
                    nullptr, RunLoop::kCommonModes);
            }
            // Once a second, and at once when stopped.
            attempts->wake.wait_for(lock, std::chrono::seconds(1), [&] { return attempts->stopped; });
            if (attempts->stopped) {
                attempts->running = false;
                return;
            }
        }
    }).detach();
}

void JackConnection::stop()
{
    if (!attempts_)
        return;
    {
        const std::lock_guard lock(attempts_->mutex);
        attempts_->stopped = true;
    }
    attempts_->wake.notify_all();
    attempts_.reset();
}

bool JackConnection::trying() const
{
    if (!attempts_)
        return false;
    const std::lock_guard lock(attempts_->mutex);
    return attempts_->running;
}

} // namespace quorvel
