#pragma once

#include <jack/jack.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class RunLoop;

// Opening the JACK client, either at once or in the background. A server can take
// many seconds to answer (a stuck metadata store took 18 s), and it may not run yet
// or may stop and come back: the background attempts run on a thread of their own,
// once a second until a server takes the client, and hand the client to the control
// thread's run loop. Nothing waits for an attempt: stopping leaves one in progress to
// finish by itself and close what it opened.
class JackConnection {
public:
    // The client, or null with the reason in *error. `retrying` words the reason for
    // attempts that go on by themselves.                                    // any thread
    static jack_client_t* open(const std::string& clientName, bool retrying, std::string* error);

    explicit JackConnection(RunLoop& controlLoop);  // CT
    ~JackConnection();                              // CT: stop()
    JackConnection(const JackConnection&) = delete;
    JackConnection& operator=(const JackConnection&) = delete;

    // Tries now and then once a second. `connected` gets the open client (which is then
    // the caller's); `failed` gets the reason of the first failed attempt, and again
    // whenever the reason changes. Both are called on the control thread.  // CT
    void start(const std::string& clientName, std::function<void(jack_client_t*)> connected,
               std::function<void(const std::string&)> failed);
    void stop();           // CT: no callback comes after this
    bool trying() const;   // CT

private:
    struct Attempts;
    RunLoop& controlLoop_;
    std::shared_ptr<Attempts> attempts_;
};

} // namespace quorvel
