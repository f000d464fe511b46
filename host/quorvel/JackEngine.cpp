/*
 * Plays the instrument as a JACK client: the process callback feeds it MIDI and renders it into
 * two output ports, while the control thread opens clients, follows the server's format and
 * reports. The two sides meet in atomics, the keyboard queue and a gate: the control thread closes
 * the gate around a re-initialisation, and a cycle that cannot enter it is silent. A client goes
 * through attach(), which registers ports and prepares the instrument, and then activate(), which
 * starts the callbacks. JACK's notifications only note what changed; work that allocates or
 * reloads is handed to the control loop, under `this` as the key that the destructor cancels.
 */
#include "host/quorvel/JackEngine.h"

#include "host/common/QuorvelInstance.h"
#include "host/quorvel/ControllerMap.h"
#include "host/quorvel/JackConnection.h"
#include "platform/au/AudioComponent.h"
#include "platform/cf/RunLoop.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace quorvel {

namespace {

// Accepts a complete message with its own status byte, so that messageOf() may read the data bytes
// without looking at the size again.
bool isChannelMessage(const jack_midi_event_t& event)
{
    if (event.size == 0 || event.buffer == nullptr)
        return false;
    const std::uint8_t status = event.buffer[0];
    if (status < 0x80 || status >= 0xF0)
        return false;  // running status, system and real-time messages are not for the instrument
    // The mask joins 0xC0-0xCF and 0xD0-0xDF: 0xC5 and 0xD2 both give 0xC0 and need 2 bytes, while
    // 0x90 gives 0x80 and 0xE3 gives 0xE0, which need 3.
    const std::size_t length = (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure: 2
    return event.size >= length;
}

// Only for events isChannelMessage() has accepted. Data bytes are cut to 7 bits, and a two-byte
// message gets 0 as its second data byte.
MidiMessage messageOf(const jack_midi_event_t& event)
{
    const std::uint8_t status = event.buffer[0];
    const bool twoBytes = (status & 0xE0) == 0xC0;
    return MidiMessage{status, std::uint8_t(event.buffer[1] & 0x7F),
                       twoBytes ? std::uint8_t(0) : std::uint8_t(event.buffer[2] & 0x7F)};
}

} // namespace

JackEngine::JackEngine(QuorvelInstance& instrument, RunLoop& controlLoop)
    : instrument_(instrument), controlLoop_(controlLoop), connection_(controlLoop)
{
}

// The order matters: first no new client can be handed over, then the callbacks end with the
// client, and only then are queued jobs cancelled, because a callback still running could queue
// another one that refers to this engine.
JackEngine::~JackEngine()
{
    connection_.stop();
    deactivate();
    if (client_ != nullptr)
        jack_client_close(client_);
    controlLoop_.cancel(this);
}

JackEngine::OpenResult JackEngine::open(const std::string& clientName)
{
    jack_client_t* client = JackConnection::open(clientName, false, &error_);
    // The two results are told apart by how the reason begins, so this text has to stay the same
    // as the one JackConnection::open() writes.
    if (client == nullptr)
        return error_.rfind("no JACK server", 0) == 0 ? OpenResult::noServer : OpenResult::failed;
    return attach(client) ? OpenResult::ok : OpenResult::failed;
}

void JackEngine::connectInBackground(const std::string& clientName) { connectInBackground(clientName, true); }

// `announce` is false for the engine's own retries, which would otherwise print the connecting
// line every time.
void JackEngine::connectInBackground(const std::string& clientName, bool announce)
{
    if (announce)
        report("connecting to JACK…");
    connection_.start(
        clientName,
        [this, clientName](jack_client_t* client) {
            // Runs on the control thread and owns the client from here on. attach() stores it in
            // client_ before anything can fail, which is why the failure path below closes
            // client_.
            if (attach(client) && activate()) {
                attachFailure_.clear();
                if (connected_)
                    connected_();
                return;
            }
            // A server the instrument cannot follow (a rate out of its range): the client
            // goes, and the engine tries again in a while, saying why once.
            if (error_ != attachFailure_)
                report(error_);
            // Remembered across retries so that the same reason is reported once; a success clears
            // it, and a later failure is reported again even with the same words.
            attachFailure_ = error_;
            jack_client_close(client_);
            client_ = nullptr;
            left_ = right_ = midi_ = captureLeft_ = captureRight_ = nullptr;
            active_ = false;
            // Queued rather than called at once, so the retries are spaced out, and keyed to
            // `this` so that the destructor can cancel one still waiting.
            controlLoop_.performAfter(
                2.0, [this, clientName] { connectInBackground(clientName, false); }, this, RunLoop::kCommonModes);
        },
        [this](const std::string& reason) { report(reason); });
}

// Leaves the client registered but not active. On failure the reason is in error_ and client_
// stays set, so the caller or the destructor has to close it.
bool JackEngine::attach(jack_client_t* client)
{
    client_ = client;
    serverGone_ = false;
    // Asked from JACK, since the server may have given the client another name than the one
    // requested to keep names unique.
    const std::string clientName = jack_get_client_name(client_);
    left_ = jack_port_register(client_, kLeftPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    right_ = jack_port_register(client_, kRightPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    midi_ = jack_port_register(client_, kMidiPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
    captureLeft_ = jack_port_register(client_, kCaptureLeftPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    captureRight_ = jack_port_register(client_, kCaptureRightPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (left_ == nullptr || right_ == nullptr || midi_ == nullptr || captureLeft_ == nullptr ||
        captureRight_ == nullptr) {
        error_ = "the JACK server did not give the client '" + clientName + "' its ports";
        return false;
    }

    const double rate = double(jack_get_sample_rate(client_));
    const std::uint32_t frames = jack_get_buffer_size(client_);
    serverRate_ = rate;
    serverFrames_ = frames;
    // Checked before the instrument is touched, so a refused server leaves rate_ and the
    // instrument as they were.
    if (!isPlayableSampleRate(rate)) {
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        const std::string serverName = server != nullptr && *server != '\0' ? server : "default";
        error_ = "the JACK server '" + serverName + "' runs at " + std::to_string(jack_get_sample_rate(client_)) +
                 " Hz: " + QuorvelInstance::rateRefusal(rate) + "; restart it at a rate between them (jackd -r 48000)";
        return false;
    }
    // A rate of 0 means the instrument was never initialised. After that, or after
    // initializeBeforeConnecting(), a new client takes the other branch, which keeps the sample
    // across a change of rate.
    if (rate_.load() == 0.0) {
        if (!setWorkers() || !instrument_.initialize(rate, frames)) {
            error_ = instrument_.error();
            return false;
        }
        rate_ = rate;
        maxFrames_ = frames;
        capture_.allocate(rate, captureSeconds_);
    } else {
        // A server that came (back) at its own rate and buffer size: the instrument
        // follows it before the first cycle.
        applyFormat();
    }
    // Keys pressed while no server ran are not played late.
    MidiMessage stale;
    // The process callback is otherwise the one that empties this queue; the control thread can do
    // it here because the new client has not been activated yet.
    while (keyboardQueue_.pop(stale)) {
    }

    // JACK wants its callbacks set while the client is inactive, so this has to come before
    // activate().
    jack_set_process_callback(client_, processEntry, this);
    jack_set_buffer_size_callback(client_, bufferSizeEntry, this);
    jack_set_sample_rate_callback(client_, sampleRateEntry, this);
    jack_set_xrun_callback(client_, xrunEntry, this);
    jack_on_shutdown(client_, shutdownEntry, this);
    return true;
}

bool JackEngine::setWorkers()
{
    // Worker threads for the grains built ahead, leaving a core to JACK and the rest.
    const unsigned cores = std::thread::hardware_concurrency();
    // With 8 cores this asks for 4 workers, with 2 for 1, and with a single core for none. An
    // unknown count is reported as 0 and also gives none.
    return instrument_.setRenderWorkers(cores > 1 ? std::min(4u, cores - 1) : 0, false);
}

// Gives the instrument a format before there is a server, so that it can be used meanwhile. As
// rate_ is then no longer 0, attach() later moves the instrument to the server's format instead of
// initialising it a second time.
bool JackEngine::initializeBeforeConnecting(double rate, std::uint32_t frames)
{
    if (!setWorkers() || !instrument_.initialize(rate, frames)) {
        error_ = instrument_.error();
        return false;
    }
    rate_ = rate;
    maxFrames_ = frames;
    capture_.allocate(rate, captureSeconds_);
    return true;
}

void JackEngine::watchServer()
{
    if (serverGone_.load(std::memory_order_relaxed) && client_ != nullptr) {
        // The server stopped: the client is closed (its threads are gone) and the
        // instrument keeps everything it holds until a server takes a new one.
        const std::string name = clientName();
        // clientName() asks the open client, so the name for the next connection has to be taken
        // before this.
        jack_client_close(client_);
        client_ = nullptr;
        left_ = right_ = midi_ = captureLeft_ = captureRight_ = nullptr;
        active_ = false;
        serverGone_ = false;
        report("the JACK server stopped; quorvel keeps its state and connects again as soon as a server runs");
        connectInBackground(name);
        return;
    }
    controlLoop_.performAfter(0.2, [this] { watchServer(); }, this, RunLoop::kCommonModes);
}

bool JackEngine::activate()
{
    // Closing and opening the gate once publishes everything the control thread did to
    // the instrument so far (initialisation, a restored state) to the process callback,
    // whose first entry acquires it.
    gate_.close();
    gate_.open();
    if (jack_activate(client_) != 0) {
        error_ = "the JACK server did not start the client '" + clientName() + "'";
        return false;
    }
    // Set only once JACK has started the client, since deactivate() uses it to decide whether
    // there is anything to stop.
    active_ = true;
    if (!watching_) {
        watching_ = true;
        watchServer();
    }
    return true;
}

void JackEngine::deactivate()
{
    // A client whose server has gone is not deactivated, only marked inactive; closing it is left
    // to the caller.
    if (active_ && client_ != nullptr && !serverGone())
        jack_deactivate(client_);
    active_ = false;
}

std::string JackEngine::clientName() const
{
    return client_ != nullptr ? jack_get_client_name(client_) : std::string();
}

std::string JackEngine::portName(const char* shortName) const { return clientName() + ":" + shortName; }

bool JackEngine::connectToPlayback()
{
    // JACK answers with an array that ends in null, or with null when nothing matches; both cases
    // are tested below.
    const char** ports =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (ports == nullptr || ports[0] == nullptr) {
        jack_free(ports);
        error_ = "there are no playback ports to connect to; connect " + portName(kLeftPort) + " and " +
                 portName(kRightPort) + " yourself (qjackctl, or jack_connect)";
        return false;
    }
    const char* leftTarget = ports[0];
    // With a single playback port both outputs go to it.
    const char* rightTarget = ports[1] != nullptr ? ports[1] : ports[0];
    const int l = jack_connect(client_, jack_port_name(left_), leftTarget);
    const int r = jack_connect(client_, jack_port_name(right_), rightTarget);
    // Copied before the array is freed, because the two target pointers lead into it and the
    // message below still needs the names.
    const std::string targets = std::string(leftTarget) + " and " + rightTarget;
    jack_free(ports);
    // EEXIST means the connection is already there, which counts as success here and in the two
    // functions below.
    if ((l != 0 && l != EEXIST) || (r != 0 && r != EEXIST)) {
        error_ = "could not connect the outputs to " + targets;
        return false;
    }
    return true;
}

bool JackEngine::connectMidiSource(const std::string& port)
{
    jack_port_t* source = jack_port_by_name(client_, port.c_str());
    if (source == nullptr) {
        error_ = "--midi-connect: there is no JACK port '" + port + "'; 'jack_lsp -t' lists the ports and their types";
        return false;
    }
    // The source has to be an output carrying MIDI; testing it first gives a clearer reason than a
    // failed jack_connect() would.
    if (std::strcmp(jack_port_type(source), JACK_DEFAULT_MIDI_TYPE) != 0 ||
        !(jack_port_flags(source) & JackPortIsOutput)) {
        error_ = "--midi-connect: '" + port + "' is not a MIDI output port";
        return false;
    }
    const int result = jack_connect(client_, port.c_str(), jack_port_name(midi_));
    if (result != 0 && result != EEXIST) {
        error_ = "--midi-connect: could not connect '" + port + "' to " + portName(kMidiPort);
        return false;
    }
    return true;
}

bool JackEngine::connectCaptureSource(const std::string& port, const char* input)
{
    jack_port_t* source = jack_port_by_name(client_, port.c_str());
    if (source == nullptr) {
        error_ = "--capture-connect: there is no JACK port '" + port +
                 "'; 'jack_lsp -t' lists the ports and their types";
        return false;
    }
    if (std::strcmp(jack_port_type(source), JACK_DEFAULT_AUDIO_TYPE) != 0 ||
        !(jack_port_flags(source) & JackPortIsOutput)) {
        error_ = "--capture-connect: '" + port + "' is not an audio output port";
        return false;
    }
    // Any name other than the right capture port's selects the left one.
    jack_port_t* target = std::strcmp(input, kCaptureRightPort) == 0 ? captureRight_ : captureLeft_;
    const int result = jack_connect(client_, port.c_str(), jack_port_name(target));
    if (result != 0 && result != EEXIST) {
        error_ = "--capture-connect: could not connect '" + port + "' to " + portName(input);
        return false;
    }
    return true;
}

bool JackEngine::queueMidi(const MidiMessage& message) { return keyboardQueue_.push(message); }

// The two hooks run on the JACK thread around every cycle, silent ones included, so they have to
// be as quick as the cycle itself.
int JackEngine::processEntry(jack_nframes_t frames, void* self)
{
    auto* engine = static_cast<JackEngine*>(self);
    if (engine->cycleBefore_ != nullptr)
        engine->cycleBefore_();
    const int result = engine->process(frames);
    if (engine->cycleAfter_ != nullptr)
        engine->cycleAfter_();
    return result;
}

int JackEngine::process(jack_nframes_t frames)
{
    auto* left = static_cast<float*>(jack_port_get_buffer(left_, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(right_, frames));
    void* midi = jack_port_get_buffer(midi_, frames);

    // While the control thread re-initialises, or before it has caught up with a larger
    // buffer, the cycle is silent; MIDI of that cycle is dropped with it.
    if (!gate_.tryEnter()) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        // The time moves on in silent cycles too, so that the instrument's clock keeps pace with
        // JACK's frames.
        sampleTime_ += frames;
        return 0;
    }
    // Tested inside the gate, because applyFormat() changes both values with the gate closed. When
    // the buffer grows from 256 to 1024 frames, cycles stay silent until applyFormat() has run;
    // when it shrinks, they go on playing. Each way out after tryEnter() has to leave the gate, or
    // the control thread could not close it.
    if (frames > maxFrames_.load(std::memory_order_relaxed) ||
        serverRate_.load(std::memory_order_relaxed) != rate_.load(std::memory_order_relaxed)) {
        gate_.leave();
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        sampleTime_ += frames;
        return 0;
    }

    // Has to stay inside the gate: applyFormat() allocates the capture buffer anew while the gate
    // is closed.
    capture_.write(capturing_.load(std::memory_order_relaxed),
                   static_cast<const float*>(jack_port_get_buffer(captureLeft_, frames)),
                   static_cast<const float*>(jack_port_get_buffer(captureRight_, frames)), frames);

    MidiMessage key;
    // Keys from queueMidi() carry no frame and go in ahead of the cycle's JACK events. The silent
    // returns above come before this, so keys queued meanwhile wait for the next cycle that plays.
    while (keyboardQueue_.pop(key))
        instrument_.sendMidi(key);

    // Every event goes to the instrument with its frame in the cycle, a learned
    // controller's parameter set too; the instrument plays each at its frame, so the
    // cycle renders in one call. A frame before the previous event's is taken as that
    // one's, which keeps the events in the order they came.
    std::uint32_t at = 0;
    const std::uint32_t count = jack_midi_get_event_count(midi);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, midi, i) != 0 || !isChannelMessage(event))
            continue;
        // An event at frame 90 that follows one at 100 is taken at 100. `at` starts at 0 and never
        // passes `frames`, which keeps the bounds in the order std::clamp requires.
        at = std::clamp<std::uint32_t>(event.time, at, frames);
        const MidiMessage message = messageOf(event);
        // handle() calls this before it marks the parameter as moved, so the value is set by the
        // time the control thread sees the mark. Without a controller map every message goes to
        // the instrument.
        const bool taken = controllers_ != nullptr && controllers_->handle(message, [this, at](const auto& set) {
            AudioUnitSetParameter(instrument_.unit(), set.id, kAudioUnitScope_Global, 0, set.value, at);
        });
        if (!taken)
            instrument_.sendMidi(message, at);
    }
    renderCycle(frames, left, right);
    gate_.leave();
    return 0;
}

void JackEngine::renderCycle(std::uint32_t frames, float* left, float* right)
{
    if (frames == 0)
        return;
    // A failed render may leave anything in the buffers, so they are cleared; the time still
    // advances.
    if (!instrument_.render(sampleTime_, frames, left, right)) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
    sampleTime_ += frames;
}

int JackEngine::bufferSizeEntry(jack_nframes_t frames, void* self)
{
    auto* engine = static_cast<JackEngine*>(self);
    // The new size is stored before formatChanged() compares it and before the control thread
    // reads it.
    engine->serverFrames_ = frames;
    engine->formatChanged();
    return 0;
}

int JackEngine::sampleRateEntry(jack_nframes_t rate, void* self)
{
    auto* engine = static_cast<JackEngine*>(self);
    engine->serverRate_ = double(rate);
    engine->formatChanged();
    return 0;
}

int JackEngine::xrunEntry(void* self)
{
    static_cast<JackEngine*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackEngine::shutdownEntry(void* self)
{
    // Called like a signal handler: nothing but the flag; the control thread looks at it.
    static_cast<JackEngine*>(self)->serverGone_.store(true, std::memory_order_relaxed);
}

// Called from JACK's callbacks, so it only queues the work. The flag folds a burst into one job: a
// change from 256 to 512 and on to 1024 before the loop turns runs applyFormat() once, with 1024.
void JackEngine::formatChanged()
{
    if (serverRate_.load() == rate_.load() && serverFrames_.load() == maxFrames_.load())
        return;
    // In the common modes, so that an open file panel does not hold the silence up.
    if (!formatPending_.exchange(true))
        controlLoop_.perform([this] { applyFormat(); }, this, RunLoop::kCommonModes);
}

// Runs on the control thread, as a queued job or directly from attach().
void JackEngine::applyFormat()
{
    // Cleared before the server's values are read: a change arriving after this line queues
    // another job instead of being lost.
    formatPending_ = false;
    const double rate = serverRate_.load();
    const std::uint32_t frames = serverFrames_.load();
    const double oldRate = rate_.load();
    // Also met when the server has gone back to the old format before the job ran.
    if (rate == oldRate && frames == maxFrames_.load())
        return;

    // A new rate needs the sample decoded again at that rate: the state names the
    // file, and restoring it after the re-initialisation does just that.
    CFPropertyListRef state = nullptr;
    std::optional<LoopRange> loop;
    // A mere change of buffer size keeps the decoded sample, so only a new rate needs the state
    // and the loop, and only if a sample is loaded. Both are taken before the re-initialisation.
    if (rate != oldRate) {
        const auto path = instrument_.samplePath();
        if (path && !path->empty()) {
            state = instrument_.copyState();
            loop = instrument_.loopBounds();
        }
    }

    gate_.close();
    const bool initialised = instrument_.reinitialize(rate, frames);
    // On failure the old rate and size stay in place, so process() still sees a differing rate or
    // a larger buffer and keeps silent.
    if (initialised) {
        rate_ = rate;
        maxFrames_ = frames;
        // A take at the old rate would play at the wrong speed: it is dropped.
        if (rate != oldRate)
            capture_.allocate(rate, captureSeconds_);
    }
    gate_.open();

    if (!initialised) {
        report("the instrument could not follow JACK to " + std::to_string(frames) + " frames at " +
               std::to_string(int(rate)) + " Hz: " + instrument_.error() + "; it is silent until the next change");
    } else if (state != nullptr) {
        instrument_.applyState(state, "the state before the rate change");
        if (loop && oldRate > 0.0) {
            // Loop bounds count sample frames, so they scale with the rate: from 96000 to 48000 Hz
            // the scale is 0.5, and a loop from 1001 to 3000 becomes 500 to 1500. They are set
            // after the state, which loads the sample they refer to.
            const double scale = rate / oldRate;
            instrument_.setLoopBounds(LoopRange{std::uint32_t(std::floor(loop->start * scale)),
                                                std::uint32_t(std::floor(loop->stop * scale))});
        }
        report("JACK now runs at " + std::to_string(int(rate)) + " Hz; the sample was loaded again at that rate");
    } else {
        report("JACK now runs at " + std::to_string(int(rate)) + " Hz with " + std::to_string(frames) +
               " frames per period");
    }
    // The copied state belongs to this function, and it is released after a failed
    // re-initialisation too.
    if (state != nullptr)
        CFRelease(state);
}

void JackEngine::report(const std::string& line)
{
    if (status_)
        status_(line);
}

} // namespace quorvel
