/*
 * Finds the instrument's component, opens one instance of it and turns each later request into a
 * property, parameter, MIDI or render call on unit_. open() or openBundle() has to succeed before
 * anything that uses unit_, and initialize() before rendering. Control calls word their failures
 * at once through fail() into error_, while sendMidi() and render() only record a code, a status
 * and a frame, which lastError() turns into text later. State travels as a property-list
 * dictionary, and a sample as a series of custom properties.
 */
#include "host/common/QuorvelInstance.h"

#include "platform/au/AudioComponent.h"
#include "platform/au/ComponentRegistry.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"
#include "platform/cf/PropertyList.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quorvel {

std::vector<std::string> QuorvelInstance::extraSearchDirectories()
{
    std::vector<std::string> directories;
    std::error_code ec;
    // The link gives the program's real place whatever the working directory: /opt/q/bin/quorvel
    // leads to /opt/q/lib/audio-components. If it can't be read, that folder is left out of the
    // list.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        directories.push_back((self.parent_path().parent_path() / "lib" / "audio-components").string());
    if (const char* buildTree = buildTreeDirectory(); buildTree != nullptr)
        directories.push_back(buildTree);
    return directories;
}

QuorvelInstance::QuorvelInstance() = default;

QuorvelInstance::~QuorvelInstance()
{
    if (unit_ != nullptr) {
        // Uninitialising comes before disposal, and only for a unit that was initialised; one that
        // was merely opened is just disposed of.
        if (initialized_)
            AudioUnitUninitialize(unit_);
        AudioComponentInstanceDispose(unit_);
    }
}

bool QuorvelInstance::fail(const std::string& what, OSStatus status)
{
    // Both overloads answer false, so a caller can record the reason and leave in a single return
    // statement.
    error_ = what + " (status " + std::to_string(status) + ")";
    return false;
}

bool QuorvelInstance::fail(const std::string& what)
{
    error_ = what;
    return false;
}

bool QuorvelInstance::open()
{
    // The next folder is scanned only while the instrument has not been found, so a
    // program never loads two copies of it.
    auto& registry = ComponentRegistry::shared();
    registry.scanDefaultPath();
    // The two zeros are the flags and the flags mask; a zero mask means that flags play no part in
    // the match.
    const AudioComponentDescription description{kType, kSubType, kManufacturer, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    // The folders are tried in list order, with a fresh search after each is added. A component
    // found on the default path ends the loop before any extra folder is loaded.
    for (const std::string& directory : extraSearchDirectories()) {
        if (component != nullptr)
            break;
        if (std::filesystem::is_directory(directory)) {
            registry.addSearchPath(directory);
            component = AudioComponentFindNext(nullptr, &description);
        }
    }
    if (component == nullptr) {
        // Names the registry's folders first and the extra ones after them, in the order of the
        // search and joined by colons, so the user can see where a bundle would have been found.
        std::string searched;
        for (const std::string& d : ComponentRegistry::defaultSearchPath())
            searched += (searched.empty() ? "" : ":") + d;
        for (const std::string& d : extraSearchDirectories())
            searched += (searched.empty() ? "" : ":") + d;
        return fail("Could not find the Quorvel instrument (Quorvel.component) in " + searched +
                    "; build it, install it, or name its folder in " +
                    ComponentRegistry::kSearchPathVariable);
    }
    return openComponent(component);
}

bool QuorvelInstance::openBundle(const std::string& componentBundlePath)
{
    std::string reason;
    if (!ComponentRegistry::shared().addBundle(componentBundlePath, &reason))
        return fail("The instrument bundle '" + componentBundlePath + "' did not load: " + reason);
    std::error_code ec;
    // Both sides of the comparison below are made canonical, so a relative path or one through a
    // symbolic link still matches the bundle's own URL.
    const auto wanted = std::filesystem::weakly_canonical(componentBundlePath, ec);
    const AudioComponentDescription description{kType, kSubType, kManufacturer, 0, 0};
    // Several copies can share this description, so the first match is not enough: the walk goes
    // on until a component's bundle lies at the wanted path.
    for (AudioComponent c = AudioComponentFindNext(nullptr, &description); c != nullptr;
         c = AudioComponentFindNext(c, &description)) {
        if (c->bundle == nullptr)
            continue;
        CFURLRef url = CFBundleCopyBundleURL(c->bundle);
        const bool ours = url != nullptr && std::filesystem::weakly_canonical(pathOf(url), ec) == wanted;
        // The URL comes from a Copy function and is owned here, so it is released before either
        // way out of this pass.
        if (url != nullptr)
            CFRelease(url);
        if (ours)
            return openComponent(c);
    }
    return fail("'" + componentBundlePath + "' holds no Quorvel instrument");
}

bool QuorvelInstance::openComponent(AudioComponent component)
{
    if (const OSStatus s = AudioComponentInstanceNew(component, &unit_); s != noErr) {
        // Keeps the destructor from disposing of an instance that was never made.
        unit_ = nullptr;
        return fail("Could not open the Quorvel instrument", s);
    }
    return true;
}

std::string QuorvelInstance::rateRefusal(double rate)
{
    char line[160];
    // snprintf cuts the line to fit the array, so even an enormous rate with hundreds of digits
    // cannot write past it.
    std::snprintf(line, sizeof line, "the sample rate %.0f Hz is outside what Quorvel plays (%.0f to %.0f Hz)", rate,
                  kQuorvelMinimumSampleRate, kQuorvelMaximumSampleRate);
    return line;
}

bool QuorvelInstance::initialize(double rate, std::uint32_t maxFramesPerSlice)
{
    if (!isPlayableSampleRate(rate))
        return fail(rateRefusal(rate));
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // With non-interleaved audio the byte counts describe one channel's buffer, not the pair: one
    // 32-bit float is 4 bytes per frame, although the format has 2 channels.
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    if (const OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                                &format, sizeof format);
        s != noErr)
        return fail("The instrument refused stereo float output at " + std::to_string(int(rate)) + " Hz", s);
    // Like the format, the slice limit is set before AudioUnitInitialize, since a unit prepares
    // its rendering resources there from both.
    if (const OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice,
                                                kAudioUnitScope_Global, 0, &maxFramesPerSlice,
                                                sizeof maxFramesPerSlice);
        s != noErr)
        return fail("The instrument refused slices of " + std::to_string(maxFramesPerSlice) + " frames", s);
    if (const OSStatus s = AudioUnitInitialize(unit_); s != noErr)
        return fail("The instrument failed to initialise", s);
    // Set only after success, as the destructor and reinitialize() rely on it to know whether
    // there is something to uninitialise.
    initialized_ = true;
    return true;
}

bool QuorvelInstance::setRenderWorkers(std::uint32_t count, bool waitForWorkers)
{
    const UInt32 wait = waitForWorkers ? 1 : 0;
    // The second property is sent only if the first was not refused, so a failure on the count
    // leaves the wait setting as it was.
    return setCustomProperty(kQuorvelProperty_RenderWorkers, &count, sizeof count, "worker thread count") &&
           setCustomProperty(kQuorvelProperty_WaitForWorkers, &wait, sizeof wait, "offline worker setting");
}

bool QuorvelInstance::reinitialize(double rate, std::uint32_t maxFramesPerSlice)
{
    if (initialized_) {
        if (const OSStatus s = AudioUnitUninitialize(unit_); s != noErr)
            return fail("The instrument failed to uninitialise", s);
        // Cleared before initialize() runs: if that fails, the unit stays uninitialised and the
        // destructor must not uninitialise it again. If uninitialising itself fails, the flag
        // stays true.
        initialized_ = false;
    }
    return initialize(rate, maxFramesPerSlice);
}

bool QuorvelInstance::restoreState(const std::string& path)
{
    std::string reason;
    CFPropertyListRef state = PropertyList::readFile(path, &reason);
    if (state == nullptr)
        return fail(reason);
    const bool applied = applyState(state, "'" + path + "'");
    // applyState() does not take over the reference, so the tree is released here whether or not
    // it was accepted.
    CFRelease(state);
    return applied;
}

bool QuorvelInstance::applyState(CFPropertyListRef state, const std::string& origin)
{
    // The type is checked first because a property list may just as well hold an array or a string
    // at its root. The null test must come before CFGetTypeID, which needs a real object.
    if (state == nullptr || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return fail(origin + ": not a saved instrument state (the file holds no dictionary)");
    // The payload is the address of the reference, with the size of a reference, unlike the
    // sample's path in handOverSample(), which passes the reference itself.
    if (const OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                                &state, sizeof state);
        s != noErr)
        return fail(origin + ": the instrument refused this state (malformed, or saved by another instrument)", s);
    return true;
}

CFPropertyListRef QuorvelInstance::copyState()
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    // A call that succeeds but leaves the reference null counts as a failure too, so a non-null
    // answer is the caller's only test.
    if (const OSStatus s = AudioUnitGetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                                &state, &size);
        s != noErr || state == nullptr) {
        fail("The instrument gave no state", s);
        return nullptr;
    }
    return state;
}

bool QuorvelInstance::saveState(const std::string& path)
{
    CFPropertyListRef state = copyState();
    // Replaces the line copyState() left with one that names the file.
    if (state == nullptr)
        return fail("'" + path + "': the instrument gave no state to save");
    std::string reason;
    const bool written = PropertyList::writeFile(path, state, &reason);
    CFRelease(state);
    if (!written)
        return fail(reason);
    return true;
}

bool QuorvelInstance::setParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    // The last argument is the offset into the next slice; 0 applies the value from its start.
    if (const OSStatus s = AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0); s != noErr)
        return fail("The instrument refused parameter " + std::to_string(id), s);
    return true;
}

bool QuorvelInstance::setOfflineRender(bool offline)
{
    const UInt32 value = offline ? 1 : 0;
    if (const OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0,
                                                &value, sizeof value);
        s != noErr)
        return fail("The instrument refused the offline-render property", s);
    return true;
}

std::optional<AudioUnitParameterValue> QuorvelInstance::parameter(AudioUnitParameterID id)
{
    AudioUnitParameterValue value = 0.0f;
    if (const OSStatus s = AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &value); s != noErr) {
        // The empty optional tells a failed read apart from a parameter whose value is really 0.
        fail("Could not read parameter " + std::to_string(id), s);
        return std::nullopt;
    }
    return value;
}

bool QuorvelInstance::setCustomProperty(AudioUnitPropertyID id, const void* data, UInt32 size, const char* what)
{
    // The instrument answers "invalid property" for its own properties even when it
    // took the value (so that no automatic change notice goes out); only a refused
    // payload is a failure.
    const OSStatus s = AudioUnitSetProperty(unit_, id, kAudioUnitScope_Global, 0, data, size);
    if (s != noErr && s != kAudioUnitErr_InvalidProperty)
        return fail(std::string("The instrument refused the ") + what, s);
    return true;
}

bool QuorvelInstance::handOverSample(const std::vector<float>& interleaved, const std::string& path, LoopRange loop)
{
    const std::size_t bytes = interleaved.size() * sizeof(float);
    // One stereo frame is two 4-byte floats, hence the 8. The upper bound is what the UInt32 size
    // can carry: 10 s at 48000 Hz is 480000 frames, or 3840000 bytes, far below it.
    if (bytes < 8 || bytes > 0xFFFFFFFFu)
        return fail("The sample must hold at least one frame and fit in 4 GiB");
    // The steps run in the order data, path, path length, loop bounds, and the first refusal stops
    // the rest. Nothing is rolled back, so the instrument may then hold the new data without its
    // path or bounds.
    if (!setCustomProperty(kAudioDataProperty, interleaved.data(), UInt32(bytes), "sample data"))
        return false;
    if (!path.empty()) {
        CFStringRef string = createCFString(path);
        if (string == nullptr)
            return fail("The sample's path '" + path + "' is not UTF-8 text; rename the file");
        // The path travels as the string reference itself, not as a pointer to it.
        const bool sent = setCustomProperty(kFilePathProperty, string, sizeof(CFStringRef), "sample's path");
        // Read while the string is still held; the release follows before the result is tested, so
        // a refusal does not leak it.
        const auto length = UInt32(CFStringGetLength(string));
        CFRelease(string);
        if (!sent || !setCustomProperty(kFilePathLengthProperty, &length, sizeof length, "sample's path length"))
            return false;
    }
    return setLoopBounds(loop);
}

bool QuorvelInstance::setLoopBounds(LoopRange loop)
{
    // Start, then stop, as two 32-bit values; loopBounds() reads them back in the same order.
    const UInt32 bounds[2] = {loop.start, loop.stop};
    return setCustomProperty(kLoopBoundsProperty, bounds, sizeof bounds, "loop bounds");
}

std::optional<LoopRange> QuorvelInstance::loopBounds()
{
    UInt32 bounds[2] = {0, 0};
    UInt32 size = sizeof bounds;
    // The size must come back as the full 8 bytes, otherwise one of the bounds could be a leftover
    // zero that looks like a real answer.
    if (const OSStatus s =
            AudioUnitGetProperty(unit_, kLoopBoundsProperty, kAudioUnitScope_Global, 0, bounds, &size);
        s != noErr || size != sizeof bounds) {
        fail("Could not read the loop bounds", s);
        return std::nullopt;
    }
    return LoopRange{bounds[0], bounds[1]};
}

std::optional<std::string> QuorvelInstance::samplePath()
{
    UInt32 length = 0;
    UInt32 size = sizeof length;
    if (const OSStatus s =
            AudioUnitGetProperty(unit_, kFilePathLengthProperty, kAudioUnitScope_Global, 0, &length, &size);
        s != noErr) {
        fail("Could not read the sample's path length", s);
        return std::nullopt;
    }
    // Three reads make up the answer: the path's length, the size the property announces, then the
    // bytes. The buffer takes the larger of the first two.
    UInt32 capacity = 0;
    Boolean writable = false;
    if (const OSStatus s =
            AudioUnitGetPropertyInfo(unit_, kFilePathProperty, kAudioUnitScope_Global, 0, &capacity, &writable);
        s != noErr) {
        fail("Could not ask for the sample's path", s);
        return std::nullopt;
    }
    // The instrument writes up to the size it announces, never more than the path.
    std::string path(std::max(capacity, length), '\0');
    size = UInt32(path.size());
    if (const OSStatus s =
            AudioUnitGetProperty(unit_, kFilePathProperty, kAudioUnitScope_Global, 0, path.data(), &size);
        s != noErr) {
        fail("Could not read the sample's path", s);
        return std::nullopt;
    }
    // Cuts off what the buffer holds beyond the path: with a length of 12 and 13 bytes written, 12
    // are kept. A length of 0 gives an empty string.
    path.resize(std::min<std::size_t>(length, size));
    return path;
}

bool QuorvelInstance::sampleMissing()
{
    UInt32 missing = 0;
    UInt32 size = sizeof missing;
    // A failed read answers false, the same as a sample that is present, and leaves error_
    // untouched.
    return AudioUnitGetProperty(unit_, kQuorvelProperty_SampleMissing, kAudioUnitScope_Global, 0, &missing, &size) ==
               noErr &&
           missing != 0;
}

std::string QuorvelInstance::lastError() const
{
    const std::string status = " (status " + std::to_string(renderStatus_) + ")";
    // A recorded render failure is answered ahead of error_. The text is built here and not where
    // the failure happens, because joining strings can allocate memory, which the audio thread
    // should not do.
    switch (renderFailure_) {
    case RenderFailure::midi:
        return "The instrument refused a MIDI event at frame " + std::to_string(renderFrame_) + status;
    case RenderFailure::render:
        return "The instrument failed to render frames from " + std::to_string(renderFrame_) + status;
    case RenderFailure::none:
        break;
    }
    return error_;
}

bool QuorvelInstance::sendMidi(const MidiMessage& message, std::uint32_t offset)
{
    if (const OSStatus s = MusicDeviceMIDIEvent(unit_, message.status, message.data1, message.data2, offset);
        s != noErr) {
        renderFailure_ = RenderFailure::midi;
        renderStatus_ = s;
        // The offset counts from the start of the next slice: after a slice of 512 frames from
        // frame 0, an event at offset 100 is reported at frame 612.
        renderFrame_ = nextFrame_ + offset;
        return false;
    }
    return true;
}

bool QuorvelInstance::render(std::uint64_t startFrame, std::uint32_t frames, float* left, float* right)
{
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = double(startFrame);
    // Only the sample time is filled in, and the flag tells the instrument to ignore the other
    // time fields.
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    if (const OSStatus s = AudioUnitRender(unit_, &flags, &timeStamp, 0, frames, buffers_.stereo(left, right, frames));
        s != noErr) {
        renderFailure_ = RenderFailure::render;
        renderStatus_ = s;
        renderFrame_ = startFrame;
        return false;
    }
    // Moves on only after a successful slice, so sendMidi() keeps reporting frames relative to the
    // end of the last audio really rendered.
    nextFrame_ = startFrame + frames;
    return true;
}

} // namespace quorvel
