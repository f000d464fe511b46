/*
 * Moves a finished take from the engine's capture buffer into the instrument and keeps a copy
 * until it is written to disk. poll() fills take_ and name_, save() empties them, and a non-empty
 * take_ is what marks a take as unsaved. levelText() reads the engine's capture state first and
 * falls back to the held take.
 */
#include "host/quorvel/CaptureTakes.h"

#include "audiofile/TakeWriter.h"
#include "host/common/QuorvelInstance.h"
#include "host/quorvel/JackEngine.h"
#include "plugin/QuorvelProperties.h"
#include "platform/au/AUEventListener.h"
#include "platform/au/AudioComponent.h"
#include "platform/cf/CFString.h"

#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", value);
    return text;
}

}

CaptureTakes::CaptureTakes(QuorvelInstance& instrument, JackEngine& engine) : instrument_(instrument), engine_(engine)
{
}

std::string CaptureTakes::poll()
{
    std::vector<float> take;
    if (!engine_.capture().take(take))
        return {};
    // The samples are interleaved stereo, two floats to a frame: 96000 floats are 48000 frames, or
    // 1.0 s at 48 kHz.
    const auto frames = std::uint32_t(take.size() / 2);
    const std::string name = captureName();
    if (!instrument_.handOverSample(take, name, LoopRange{0, frames}))
        return "the take did not reach the instrument: " + instrument_.error();
    // Reached only when the hand-over succeeded, so a failure leaves the earlier take and its name
    // as they were. On success an earlier unsaved take is replaced.
    take_ = std::move(take);
    name_ = name;
    const double rate = engine_.sampleRate();
    // With no rate known the length is given in frames, which avoids dividing by zero.
    const std::string length = rate > 0.0 ? seconds(double(frames) / rate) : std::to_string(frames) + " frames";
    return "Captured " + length + " as " + name_ + (engine_.capture().clipped() ? " (it clipped)" : "") +
           ": it plays now, unsaved; File ▸ Save Take… keeps it";
}

bool CaptureTakes::save(const std::string& path)
{
    if (take_.empty()) {
        error_ = "there is no unsaved take; Capture records one";
        return false;
    }
    // The file is written before anything else changes: on failure the take is kept, the
    // instrument keeps its path, and saving can be tried again.
    if (const std::string failure = writeStereoFloatWav(path, take_, engine_.sampleRate()); !failure.empty()) {
        error_ = failure;
        return false;
    }
    // The take plays on as it is: only its name changes, so the state names the file.
    CFStringRef name = createCFString(path);
    AudioUnitSetProperty(instrument_.unit(), kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0, name,
                         sizeof(CFStringRef));
    CFRelease(name);
    // An open editor rereads the path: now a file it can show by itself.
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    event.mArgument.mProperty = {instrument_.unit(), kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
    // Frees the audio and makes hasUnsavedTake() false.
    take_ = {};
    name_.clear();
    return true;
}

std::string CaptureTakes::levelText() const
{
    const CaptureBuffer& capture = engine_.capture();
    const float peak = capture.inputPeak();
    // The logarithm needs a peak above zero; silence reads "no input". A peak of 0.5 gives 20 ×
    // log10(0.5), shown as -6.0 dBFS.
    const std::string level =
        peak > 0.0f ? "input " + [&] {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(double(peak)));
            return std::string(text);
        }()
                    : std::string("no input");
    const std::string clipped = capture.clipped() ? ", CLIPPED" : "";
    if (engine_.capturing()) {
        const double rate = engine_.sampleRate();
        const std::string length = rate > 0.0 ? seconds(double(capture.recordedFrames()) / rate) : "";
        return "Capturing " + length + ", " + level + clipped;
    }
    if (!take_.empty())
        return name_ + " (unsaved)";
    return {};
}

} // namespace quorvel
