#pragma once

#include "host/common/QuorvelInstance.h"
#include "host/quorvel/CommandLine.h"
#include "host/quorvel/ControllerMap.h"
#include "host/quorvel/JackEngine.h"
#include "host/quorvel/RecentStates.h"
#include "host/quorvel/StateAutosave.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class RunLoop;

// One run of the standalone instrument, with or without its window: the instrument,
// its JACK client, the state it starts from and the state it leaves behind.
//
// Status lines (a sample that did not load, a connection that failed, a server that
// changed its buffer size) go to the status handler on the control thread; the
// headless program prints them, the window shows them in its status bar.
class StandaloneSession {
public:
    enum class StartResult { ok, noServer, failed };
    using StatusHandler = std::function<void(const std::string&)>;

    StandaloneSession(RunLoop& controlLoop, StatusHandler status);  // CT
    ~StandaloneSession();                                           // CT
    StandaloneSession(const StandaloneSession&) = delete;
    StandaloneSession& operator=(const StandaloneSession&) = delete;

    // Opens the instrument and the JACK client, restores --state or else the last
    // state, starts processing and makes the connections. On failure error() holds
    // the one line to show.                                         // CT
    StartResult start(const StandaloneOptions& options);
    // The same without waiting for a server: the instrument starts at the rate of the
    // state it restores, the connection is made in the background (the status handler
    // says how it goes) and the ports are connected once a server answers. Fails only
    // when the instrument or a --state cannot be had.                   // CT
    StartResult startInBackground(const StandaloneOptions& options);
    // Saves the state for the next start and closes the client.     // CT
    void stop();

    // While it runs, the state is also saved as the last state a few seconds after
    // it last changed, so that a crash loses at most those seconds. Not while the last
    // state could not be restored and could not be moved aside: it is never written
    // over then.                                                     // CT
    static constexpr double kAutosaveCheckSeconds = 0.5;
    bool keepsLastStateUntouched() const { return keepLastState_; }  // CT

    // State files chosen by the user; both add the file to the recent states. // CT
    bool openState(const std::string& path);
    bool saveState(const std::string& path);

    QuorvelInstance& instrument() { return instrument_; }  // CT
    JackEngine& engine() { return *engine_; }              // CT
    RecentStates& recentStates() { return recent_; }       // CT
    ControllerMap& controllers() { return controllers_; }  // CT
    // Tells the instance's listeners (an open editor) the values that learned
    // controllers set on the JACK thread since the last call; polled.     // CT
    void followControllers();
    const std::string& error() const { return error_; }   // CT

private:
    static constexpr std::uint32_t kFramesBeforeConnecting = 1024;

    bool openInstrument(const StandaloneOptions& options);
    bool restoreStartState(const StandaloneOptions& options);
    void makeConnections(const StandaloneOptions& options);
    // Applies a state file and says so when its sample could not be loaded.
    bool restore(const std::string& path, const std::string& what);
    // The last state, or, when it cannot be applied, keeps it aside and says so.
    void restoreLastState();
    void scheduleAutosave();
    StateAutosave::Snapshot snapshot();
    bool saveLastState(std::string& reason);

    RunLoop& controlLoop_;
    StatusHandler status_;
    QuorvelInstance instrument_;
    std::unique_ptr<JackEngine> engine_;
    RecentStates recent_;
    ControllerMap controllers_;
    bool running_ = false;
    bool keepLastState_ = false;
    StateAutosave autosave_;
    std::string error_;
};

} // namespace quorvel
