#pragma once

#include "ChildProcess.h"
#include "JackTestServer.h"
#include "ScratchFolder.h"

#include "host/quorvel/CommandLine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

// What the end-to-end tests of quorvel share: a JACK server of their own, a config
// folder of their own, a sample and a state that names it.
class StandaloneFixture {
public:
    static constexpr float kStateVolume = 0.8f;

    StandaloneFixture();

    // quorvel --no-gui with the arguments, on the test's server and config folder; with
    // `window`, quorvel with its window on Qt's offscreen platform.
    std::unique_ptr<ChildProcess> startQuorvel(const std::vector<std::string>& arguments, bool window = false);
    // Waits until the client's ports exist (and, with midiSource, that it is connected).
    bool waitForQuorvel(ChildProcess& quorvel, jack_client_t* client);

    // A one-second stereo sample at 48 kHz and a state file that names it, with the
    // volume at kStateVolume.
    void writeSampleAndState();

    // For a session the test runs in its own process: JACK_DEFAULT_SERVER names the
    // test's server, XDG_CONFIG_HOME its config folder; the options leave the playback
    // ports alone and use the test's client name.
    void useInProcess();
    StandaloneOptions inProcessOptions() const;

    // A full port name of the quorvel client ("Quorvel-123:midi_in").
    std::string quorvelPort(const char* port) const { return quorvelClient + ":" + port; }
    std::string configHome() const { return dir.file("config"); }
    std::string autosavePath() const { return dir.file("config") + "/quorvel/last.plist"; }

    ScratchFolder dir;
    JackTestServer server{dir.path().string()};
    std::string samplePath = dir.file("sample.wav");
    std::string statePath = dir.file("state.plist");
    std::string quorvelClient = JackTestServer::uniqueClientName("Quorvel");
};

// The root mean square of samples (0 for none).
double rms(const float* samples, std::size_t count);

// What an instance restored from a state file holds.
struct RestoredState {
    bool ok = false;
    float volume = 0.0f;
    std::string samplePath;
};
RestoredState readState(const std::string& path);

} // namespace quorvel::test
