#include "host/quorvel/StandaloneSession.h"

#include "host/quorvel/StateFolder.h"
#include "plugin/QuorvelParameters.h"
#include "platform/cf/AtomicFileWriter.h"
#include "platform/cf/RunLoop.h"
#include "platform/au/AUEventListener.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>

namespace quorvel {

namespace {

// The sample path a state file names ("Path"), empty when it names none.
std::string samplePathIn(const std::string& stateFile)
{
    // The caller owns the list that is read, while the value found inside belongs to the
    // dictionary. The bytes are therefore copied into path before the release.
    CFPropertyListRef state = PropertyList::readFile(stateFile, nullptr);
    if (state == nullptr)
        return {};
    std::string path;
    if (CFGetTypeID(state) == CFDictionaryGetTypeID()) {
        const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("Path"));
        // Only a data value counts: its raw bytes are the path, taken by length without needing a
        // terminator. A value of another type leaves the path empty.
        if (value != nullptr && CFGetTypeID(value) == CFDataGetTypeID()) {
            const auto data = static_cast<CFDataRef>(value);
            const UInt8* bytes = CFDataGetBytePtr(data);
            if (bytes != nullptr)
                path.assign(reinterpret_cast<const char*>(bytes), std::size_t(CFDataGetLength(data)));
        }
    }
    CFRelease(state);
    return path;
}

// The rate a state file's loop bounds count at ("LoopIndexesRate"): the output rate
// of the instrument that saved it.
std::optional<double> loopRateIn(const std::string& stateFile)
{
    std::error_code ec;
    if (!std::filesystem::exists(stateFile, ec))
        return std::nullopt;
    CFPropertyListRef state = PropertyList::readFile(stateFile, nullptr);
    if (state == nullptr)
        return std::nullopt;
    std::optional<double> rate;
    if (CFGetTypeID(state) == CFDictionaryGetTypeID()) {
        const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("LoopIndexesRate"));
        double number = 0.0;
        if (value != nullptr && CFGetTypeID(value) == CFNumberGetTypeID() &&
            CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &number) && number >= 8000.0 &&
            number <= 768000.0)
            rate = number;
    }
    CFRelease(state);
    return rate;
}

// "2026-12-31T23-59-07": sorts by time and holds no colon, which some file managers
// and file systems do not like.
std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
    return text;
}

// Renames without replacing anything already there; "" or the system's reason.
std::string renameAside(const std::string& from, std::string& to)
{
    const std::string base = to;
    for (int n = 2; n < 100; ++n) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EEXIST)
            return std::strerror(errno);
        to = base + "-" + std::to_string(n);
    }
    return std::strerror(EEXIST);
}

// Makes differently written names of a file compare equal in the recent list: in /home/u, both
// a.plist and x/../a.plist become /home/u/a.plist. Symbolic links are not resolved, and on an
// error the path comes back as given.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

} // namespace

StandaloneSession::StandaloneSession(RunLoop& controlLoop, StatusHandler status)
    : controlLoop_(controlLoop), status_(std::move(status)), recent_(StateFolder::recentPath())
{
}

StandaloneSession::~StandaloneSession()
{
    stop();
    controlLoop_.cancel(this);
}

bool StandaloneSession::openInstrument(const StandaloneOptions& options)
{
    // A run killed while it wrote one of them left its temporary file behind.
    AtomicFileWriter::removeLeftovers(StateFolder::autosavePath());
    AtomicFileWriter::removeLeftovers(StateFolder::recentPath());
    recent_.load();
    if (!instrument_.open()) {
        error_ = instrument_.error();
        return false;
    }
    std::string mapping;
    if (!controllers_.load(ControllerMap::defaultPath(), &mapping))
        status_(mapping);
    engine_ = std::make_unique<JackEngine>(instrument_, controlLoop_);
    engine_->setStatusHandler(status_);
    engine_->setControllerMap(&controllers_);
    engine_->setCaptureSeconds(options.captureSeconds);
    // After a connection made in the background (the first in the window, and every
    // one after a server stopped), the ports are connected again.
    engine_->setConnectedHandler([this, options] {
        makeConnections(options);
        status_("playing as JACK client '" + engine_->clientName() + "' at " +
                std::to_string(int(engine_->sampleRate())) + " Hz, " + std::to_string(engine_->maxFrames()) +
                " frames per period");
    });
    return true;
}

bool StandaloneSession::restoreStartState(const StandaloneOptions& options)
{
    if (!options.statePath.empty()) {
        // A state named on the command line is what the user asked for: not having it
        // is a failure, unlike a last state that went missing.
        if (!restore(options.statePath, "--state")) {
            error_ = "--state: " + instrument_.error();
            return false;
        }
    } else {
        restoreLastState();
    }
    return true;
}

void StandaloneSession::makeConnections(const StandaloneOptions& options)
{
    if (options.connectOutputs && !engine_->connectToPlayback())
        status_(engine_->error());
    for (const std::string& port : options.midiSources)
        if (!engine_->connectMidiSource(port))
            status_(engine_->error());
    // One source feeds both capture inputs; two feed one each.
    const auto& capture = options.captureSources;
    for (std::size_t i = 0; i < capture.size(); ++i) {
        if (!engine_->connectCaptureSource(capture[i], i == 0 ? JackEngine::kCaptureLeftPort
                                                               : JackEngine::kCaptureRightPort))
            status_(engine_->error());
        else if (capture.size() == 1 && !engine_->connectCaptureSource(capture[i], JackEngine::kCaptureRightPort))
            status_(engine_->error());
    }
}

StandaloneSession::StartResult StandaloneSession::start(const StandaloneOptions& options)
{
    if (!openInstrument(options))
        return StartResult::failed;
    switch (engine_->open(options.clientName)) {
    case JackEngine::OpenResult::ok:
        break;
    case JackEngine::OpenResult::noServer:
        error_ = engine_->error();
        return StartResult::noServer;
    case JackEngine::OpenResult::failed:
        error_ = engine_->error();
        return StartResult::failed;
    }
    if (!restoreStartState(options))
        return StartResult::failed;
    if (!engine_->activate()) {
        error_ = engine_->error();
        return StartResult::failed;
    }
    running_ = true;
    scheduleAutosave();
    makeConnections(options);
    return StartResult::ok;
}

StandaloneSession::StartResult StandaloneSession::startInBackground(const StandaloneOptions& options)
{
    if (!openInstrument(options))
        return StartResult::failed;
    // Until a server answers, the instrument runs at the rate its state was saved at
    // (most often the rate the server will have), so that the sample is decoded once.
    const std::string state = !options.statePath.empty() ? options.statePath : StateFolder::autosavePath();
    const double rate = loopRateIn(state).value_or(48000.0);
    if (!engine_->initializeBeforeConnecting(rate, kFramesBeforeConnecting)) {
        error_ = engine_->error();
        return StartResult::failed;
    }
    if (!restoreStartState(options))
        return StartResult::failed;
    running_ = true;
    scheduleAutosave();
    engine_->connectInBackground(options.clientName);
    return StartResult::ok;
}

bool StandaloneSession::restore(const std::string& path, const std::string& what)
{
    if (!instrument_.restoreState(path))
        return false;
    // The instrument keeps the rest of a state whose sample is gone, and keeps naming
    // the sample; the user should know why it is silent.
    const std::string wanted = samplePathIn(path);
    if (!wanted.empty()) {
        const auto held = instrument_.samplePath();
        if (instrument_.sampleMissing())
            status_(what + ": the sample '" + wanted + "' is missing; it stays named in the state and loads once "
                           "it is back, or load another with Load Sample");
        else if (!held || *held != wanted)
            status_(what + ": the sample '" + wanted + "' could not be loaded; load it again with Load Sample");
    }
    return true;
}

// A last state that cannot be applied now (saved by a newer version, unreadable for
// the moment) is still the user's: it is moved aside under a dated name before
// anything can be saved over it, or, when even that fails, left alone for the whole run.
void StandaloneSession::restoreLastState()
{
    const std::string last = StateFolder::autosavePath();
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(last, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    std::string reason;
    if (ec)
        reason = "'" + last + "': " + ec.message();
    else if (restore(last, "the last state"))
        return;
    else
        reason = instrument_.error();
    std::string aside = last + ".refused-" + timestamp();
    const std::string moveFailure = ec ? ec.message() : renameAside(last, aside);
    if (moveFailure.empty()) {
        status_("the last state was not restored (" + reason + "); it is kept as '" + aside + "'; starting fresh");
        return;
    }
    keepLastState_ = true;
    status_("the last state was not restored (" + reason + ") and could not be moved aside (" + moveFailure +
            "); it stays as it was and this run will not save over it: use Save State to keep what you play");
}

StateAutosave::Snapshot StandaloneSession::snapshot()
{
    StateAutosave::Snapshot now;
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        now.parameters.push_back(instrument_.parameter(id).value_or(0.0f));
    if (const auto loop = instrument_.loopBounds()) {
        now.loopStart = loop->start;
        now.loopStop = loop->stop;
    }
    now.samplePath = instrument_.samplePath().value_or(std::string());
    return now;
}

void StandaloneSession::scheduleAutosave()
{
    controlLoop_.performAfter(kAutosaveCheckSeconds, [this] {
        if (!running_)
            return;
        if (!keepLastState_ && autosave_.due(snapshot(), StateAutosave::Clock::now())) {
            std::string reason;
            if (saveLastState(reason))
                autosave_.saved();
            else if (autosave_.failed(StateAutosave::Clock::now()))
                status_("the state could not be kept as it changed: " + reason);
        }
        scheduleAutosave();
    }, this);
}

bool StandaloneSession::saveLastState(std::string& reason)
{
    if (!StateFolder::make(&reason))
        return false;
    if (instrument_.saveState(StateFolder::autosavePath()))
        return true;
    reason = instrument_.error();
    return false;
}

void StandaloneSession::stop()
{
    if (!running_)
        return;
    running_ = false;
    controlLoop_.cancel(this);
    engine_->deactivate();
    std::string reason;
    if (keepLastState_)
        status_("the state was not kept for the next start: the last state that could not be restored is left as "
                "it was");
    else if (!saveLastState(reason))
        status_("the state was not kept for the next start: " + reason);
    engine_.reset();
}

void StandaloneSession::followControllers()
{
    std::uint32_t moved = controllers_.takeMoved();
    for (AudioUnitParameterID id = 0; moved != 0; ++id, moved >>= 1) {
        if (!(moved & 1))
            continue;
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        event.mArgument.mParameter = AudioUnitParameter{instrument_.unit(), id, kAudioUnitScope_Global, 0};
        AUEventListenerNotify(nullptr, nullptr, &event);
    }
}

bool StandaloneSession::openState(const std::string& path)
{
    const std::string absolute = absolutePath(path);
    if (!restore(absolute, "'" + absolute + "'")) {
        error_ = instrument_.error();
        // Only a file that is gone leaves the list; one that exists but could not be restored
        // stays.
        if (!std::filesystem::exists(absolute))
            recent_.remove(absolute);
        return false;
    }
    // Neither a missing folder nor a failed list write changes the result, since the state itself
    // was opened.
    if (StateFolder::make(nullptr))
        recent_.add(absolute);
    return true;
}

bool StandaloneSession::saveState(const std::string& path)
{
    const std::string absolute = absolutePath(path);
    if (!instrument_.saveState(absolute)) {
        error_ = instrument_.error();
        return false;
    }
    if (StateFolder::make(nullptr))
        recent_.add(absolute);
    return true;
}

} // namespace quorvel
