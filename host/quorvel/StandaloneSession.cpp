#include "host/quorvel/StandaloneSession.h"

#include "host/quorvel/StateFolder.h"
#include "platform/au/AUEventListener.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"
#include "platform/cf/PropertyList.h"

#include <filesystem>
#include <system_error>

namespace quorvel {

namespace {

// The sample path a state file names ("Path"), empty when it names none.
std::string samplePathIn(const std::string& stateFile)
{
    CFPropertyListRef state = PropertyList::readFile(stateFile, nullptr);
    if (state == nullptr)
        return {};
    std::string path;
    if (CFGetTypeID(state) == CFDictionaryGetTypeID()) {
        const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("Path"));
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

StandaloneSession::~StandaloneSession() { stop(); }

StandaloneSession::StartResult StandaloneSession::start(const StandaloneOptions& options)
{
    recent_.load();
    if (!instrument_.open()) {
        error_ = instrument_.error();
        return StartResult::failed;
    }
    std::string mapping;
    if (!controllers_.load(ControllerMap::defaultPath(), &mapping))
        status_(mapping);
    engine_ = std::make_unique<JackEngine>(instrument_, controlLoop_);
    engine_->setStatusHandler(status_);
    engine_->setControllerMap(&controllers_);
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

    if (!options.statePath.empty()) {
        // A state named on the command line is what the user asked for: not having it
        // is a failure, unlike a last state that went missing.
        if (!restore(options.statePath, "--state")) {
            error_ = "--state: " + instrument_.error();
            return StartResult::failed;
        }
    } else if (std::filesystem::exists(StateFolder::autosavePath())) {
        if (!restore(StateFolder::autosavePath(), "the last state"))
            status_("the last state was not restored: " + instrument_.error() + "; starting fresh");
    }

    if (!engine_->activate()) {
        error_ = engine_->error();
        return StartResult::failed;
    }
    running_ = true;
    if (options.connectOutputs && !engine_->connectToPlayback())
        status_(engine_->error());
    for (const std::string& port : options.midiSources)
        if (!engine_->connectMidiSource(port))
            status_(engine_->error());
    return StartResult::ok;
}

bool StandaloneSession::restore(const std::string& path, const std::string& what)
{
    if (!instrument_.restoreState(path))
        return false;
    // The instrument keeps the rest of a state whose sample is gone; the user should
    // know why it is silent.
    const std::string wanted = samplePathIn(path);
    if (!wanted.empty()) {
        const auto held = instrument_.samplePath();
        if (!held || *held != wanted)
            status_(what + ": the sample '" + wanted + "' could not be loaded; load it again with Load Sample");
    }
    return true;
}

void StandaloneSession::stop()
{
    if (!running_)
        return;
    running_ = false;
    engine_->deactivate();
    std::string reason;
    if (!StateFolder::make(&reason))
        status_("the state was not kept for the next start: " + reason);
    else if (!instrument_.saveState(StateFolder::autosavePath()))
        status_("the state was not kept for the next start: " + instrument_.error());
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
        if (!std::filesystem::exists(absolute))
            recent_.remove(absolute);
        return false;
    }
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
