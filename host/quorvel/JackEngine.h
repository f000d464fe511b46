#pragma once

#include "host/common/CaptureBuffer.h"
#include "host/common/MidiMessage.h"
#include "host/quorvel/JackConnection.h"
#include "host/quorvel/KeyboardQueue.h"
#include "host/quorvel/RenderGate.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

class ControllerMap;
class QuorvelInstance;
class RunLoop;

// The instrument as a JACK client: two audio outputs, one MIDI input, and two audio
// inputs that Capture records (never connected unless asked).
//
// The client is opened at once (open()) or in the background (connectInBackground()),
// which keeps trying once a second until a server runs. When the server stops, the
// engine closes its client, says so and connects again in the background by itself;
// the instrument keeps its state meanwhile and follows the new server's rate and
// buffer size before the first cycle.
//
// The process callback hands every incoming MIDI event to the instrument with its
// frame and renders the cycle in one call; the instrument plays each event exactly on
// its frame. It allocates nothing, takes no
// blocking lock and logs nothing. When JACK changes its buffer size or sample rate,
// the instrument is re-initialised on the control thread (the thread whose run loop
// the engine was given); until that is done the process callback plays silence.
class JackEngine {
public:
    static constexpr const char* kLeftPort = "out_left";
    static constexpr const char* kRightPort = "out_right";
    static constexpr const char* kMidiPort = "midi_in";
    static constexpr const char* kCaptureLeftPort = "in_left";
    static constexpr const char* kCaptureRightPort = "in_right";

    enum class OpenResult { ok, noServer, failed };

    // Nothing happens until open(); the instrument must be open already.     // CT
    JackEngine(QuorvelInstance& instrument, RunLoop& controlLoop);
    ~JackEngine();  // CT: deactivates and closes the client
    JackEngine(const JackEngine&) = delete;
    JackEngine& operator=(const JackEngine&) = delete;

    // Connects to the JACK server (never starting one), registers the ports and
    // initialises the instrument at the server's rate with its buffer size as the
    // maximum slice. On failure error() says what went wrong.               // CT
    OpenResult open(const std::string& clientName);
    // Initialises the instrument for a server not yet reached, so that it can take a
    // state and an editor before a server answers.                          // CT
    bool initializeBeforeConnecting(double rate, std::uint32_t maxFrames);
    // Connects without waiting: the status handler hears "connecting to JACK…" and why
    // an attempt failed; once a server takes the client the engine is activated and
    // the connected handler runs.                                           // CT
    void connectInBackground(const std::string& clientName);
    // Runs on the control thread after every connection made in the background, the
    // reconnections after a server stopped included (to connect the ports again). // CT
    void setConnectedHandler(std::function<void()> handler) { connected_ = std::move(handler); }
    bool connected() const { return client_ != nullptr; }                     // CT
    bool activate();    // CT: the process callback starts
    void deactivate();  // CT: the process callback has stopped when this returns

    // Connects the outputs to the first two physical playback ports (one port gets
    // both); answers false with error() when there are none.                 // CT
    bool connectToPlayback();
    // Connects a MIDI output port of another client to the MIDI input.       // CT
    bool connectMidiSource(const std::string& port);

    // Connects an audio output port of another client to one capture input.  // CT
    bool connectCaptureSource(const std::string& port, const char* input);

    // The capture buffer's length, 1 to 60 s; taken at open() and at a new rate. // CT
    void setCaptureSeconds(double seconds) { captureSeconds_ = seconds; }
    // Capture on or off from the next cycle; the take ends when it goes off.    // CT
    void setCapturing(bool on) { capturing_.store(on, std::memory_order_relaxed); }
    bool capturing() const { return capturing_.load(std::memory_order_relaxed); }  // CT
    // What the process callback records; takes are taken on the control thread. // CT
    CaptureBuffer& capture() { return capture_; }

    // Queues a message for the start of the next cycle (the computer keyboard).
    // Single producer: the control thread. False when the queue is full.     // CT
    bool queueMidi(const MidiMessage& message);

    // Learned controllers become parameter sets at their frame instead of reaching the
    // instrument. Set before activate(); the map outlives the engine.       // CT
    void setControllerMap(ControllerMap* map) { controllers_ = map; }

    // Called on the control thread with a line for the user after something the
    // server did (a re-initialisation, a server that went away).             // CT
    void setStatusHandler(std::function<void(const std::string&)> handler) { status_ = std::move(handler); }

    // Called on the process thread just before and just after each cycle, for tests
    // that count what a cycle does. Set while the client is not active.       // CT
    void setCycleHooks(void (*before)(), void (*after)())
    {
        cycleBefore_ = before;
        cycleAfter_ = after;
    }

    std::string clientName() const;                                             // CT
    // The full name of one of the engine's ports ("Quorvel:out_left").
    std::string portName(const char* shortName) const;                         // CT
    double sampleRate() const { return rate_.load(std::memory_order_relaxed); }               // CT
    std::uint32_t maxFrames() const { return maxFrames_.load(std::memory_order_relaxed); }    // CT
    std::uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }            // CT
    bool serverGone() const { return serverGone_.load(std::memory_order_relaxed); }           // CT
    const std::string& error() const { return error_; }                                        // CT

private:
    // The instrument's worker threads: min(4, cores − 1), set before it initialises. // CT
    bool setWorkers();
    static int processEntry(jack_nframes_t frames, void* self);
    static int bufferSizeEntry(jack_nframes_t frames, void* self);
    static int sampleRateEntry(jack_nframes_t rate, void* self);
    static int xrunEntry(void* self);
    static void shutdownEntry(void* self);

    // Registers the ports of an open client and follows its format.         // CT
    bool attach(jack_client_t* client);
    void connectInBackground(const std::string& clientName, bool announce);  // CT
    // Looks for a server that went away, five times a second, on the control loop.
    void watchServer();  // CT
    int process(jack_nframes_t frames);  // RT
    void renderCycle(std::uint32_t frames, float* left, float* right);  // RT
    // Called from JACK's notification thread: hands the change to the control thread.
    void formatChanged();
    void applyFormat();  // CT
    void report(const std::string& line);

    QuorvelInstance& instrument_;
    RunLoop& controlLoop_;
    jack_client_t* client_ = nullptr;
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* captureLeft_ = nullptr;
    jack_port_t* captureRight_ = nullptr;
    CaptureBuffer capture_;
    double captureSeconds_ = CaptureBuffer::kDefaultSeconds;
    std::atomic<bool> capturing_{false};
    KeyboardQueue keyboardQueue_;
    ControllerMap* controllers_ = nullptr;
    bool active_ = false;
    bool watching_ = false;
    JackConnection connection_;
    std::function<void()> connected_;
    std::string attachFailure_;  // the last reason a server's client was let go

    RenderGate gate_;
    // What the instrument is initialised for (written only while the gate is closed).
    std::atomic<double> rate_{0.0};
    std::atomic<std::uint32_t> maxFrames_{0};
    // What the server last announced (written by its notification thread).
    std::atomic<double> serverRate_{0.0};
    std::atomic<std::uint32_t> serverFrames_{0};
    std::atomic<bool> formatPending_{false};

    std::uint64_t sampleTime_ = 0;  // process thread only
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<bool> serverGone_{false};
    std::function<void(const std::string&)> status_;
    std::string error_;
    void (*cycleBefore_)() = nullptr;
    void (*cycleAfter_)() = nullptr;
};

} // namespace quorvel
