/*
 * Drives one instrument instance through the Audio Unit C API. open() registers the component
 * bundle, picks its component, creates the instance, sets the stream format and slice size and
 * then initialises it. The sample, loop, parameter, MIDI and render calls use unit_ directly and
 * so need a successful open() first. Those that change the sample or loop, and reset(), hold
 * controlMutex_; setParameter(), midi() and render() take no lock.
 */
#include "lv2/HostedInstrument.h"

#include "lv2/QuorvelLv2Uris.h"
#include "plugin/QuorvelProperties.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/ComponentRegistry.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

#include <filesystem>

namespace quorvel::lv2 {

namespace {

// Resolves symbolic links and dot segments, so that two spellings of one folder compare equal. The
// path need not exist in full; on an error the text is compared as given.
std::string canonical(const std::string& path)
{
    std::error_code ec;
    const auto c = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : c.string();
}

// The registry may hold other copies of the instrument (installed ones, found on its
// search path); the plug-in plays the one it was shipped with.
AudioComponent componentOfBundle(const std::string& componentPath)
{
    // Flags and mask are 0, so the search matches on type, subtype and manufacturer alone.
    const AudioComponentDescription want{kQuorvelType, kQuorvelSubType, kQuorvelManufacturer, 0, 0};
    const std::string wanted = canonical(componentPath);
    AudioComponent first = nullptr;
    for (AudioComponent c = AudioComponentFindNext(nullptr, &want); c != nullptr; c = AudioComponentFindNext(c, &want)) {
        if (first == nullptr)
            first = c;
        if (c->bundle == nullptr)
            continue;
        // A Copy function hands over a reference, which is released below whether or not the path
        // matches.
        CFURLRef url = CFBundleCopyBundleURL(c->bundle);
        const bool ours = url != nullptr && canonical(pathOf(url)) == wanted;
        if (url != nullptr)
            CFRelease(url);
        if (ours)
            return c;
    }
    // No bundle path matched: the first component of the right kind serves instead, or null when
    // the registry has none.
    return first;
}

} // namespace

HostedInstrument::~HostedInstrument()
{
    if (unit_ == nullptr)
        return;
    // initialized_ is still false when open() created the instance but a later step failed; then
    // it is only disposed.
    if (initialized_)
        AudioUnitUninitialize(unit_);
    AudioComponentInstanceDispose(unit_);
}

// Returns false in every case, so that open() can record the reason and leave in one statement.
// Status -50 ends the message with (status -50).
bool HostedInstrument::fail(const std::string& what, OSStatus status)
{
    error_ = what + " (status " + std::to_string(status) + ")";
    return false;
}

bool HostedInstrument::open(const std::string& lv2BundlePath, double rate, std::uint32_t maxFrames)
{
    const std::string componentPath =
        (std::filesystem::path(lv2BundlePath) / kComponentDirectory / kComponentBundleName).string();
    // Registration comes before the lookup, since componentOfBundle() finds only what the registry
    // already holds.
    if (!ComponentRegistry::shared().addBundle(componentPath)) {
        error_ = "The instrument bundle '" + componentPath +
                 "' did not load (see the line above); reinstall Quorvel.lv2 as one whole folder";
        return false;
    }
    AudioComponent component = componentOfBundle(componentPath);
    if (component == nullptr) {
        error_ = "'" + componentPath + "' holds no Quorvel instrument; reinstall Quorvel.lv2 as one whole folder";
        return false;
    }
    if (const OSStatus s = AudioComponentInstanceNew(component, &unit_); s != noErr) {
        // Keeps the destructor from disposing an instance that was never made.
        unit_ = nullptr;
        return fail("Could not open the Quorvel instrument", s);
    }

    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // In a non-interleaved format the byte sizes describe one channel: 32 bits are 4 bytes per
    // frame, although there are two channels.
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    if (const OSStatus s =
            AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format);
        s != noErr)
        return fail("The instrument refused stereo output at " + std::to_string(rate) + " Hz", s);
    // The slice limit is set before initialisation, when an Audio Unit sizes its buffers by it.
    if (const OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice,
                                                kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames);
        s != noErr)
        return fail("The instrument refused slices of " + std::to_string(maxFrames) + " frames", s);
    if (const OSStatus s = AudioUnitInitialize(unit_); s != noErr)
        return fail("The instrument failed to initialise", s);
    initialized_ = true;
    maxFrames_ = maxFrames;
    return true;
}

bool HostedInstrument::setCustomProperty(AudioUnitPropertyID id, const void* data, UInt32 size)
{
    // The instrument answers "invalid property" for its own properties when it took
    // the value, so that no automatic change notice goes out.
    const OSStatus s = AudioUnitSetProperty(unit_, id, kAudioUnitScope_Global, 0, data, size);
    return s == noErr || s == kAudioUnitErr_InvalidProperty;
}

bool HostedInstrument::takeSample(const std::vector<float>& interleaved, const std::string& path,
                                  std::uint32_t loopStart, std::uint32_t loopStop)
{
    const std::size_t bytes = interleaved.size() * sizeof(float);
    // 8 bytes are one stereo frame of two floats, the least that is accepted. The upper limit is
    // what the UInt32 size can carry, 536,870,911 whole frames.
    if (bytes < 8 || bytes > 0xFFFFFFFFu)
        return false;
    CFStringRef string = createCFString(path);
    if (string == nullptr)
        return false;
    // The length counts bytes, not characters: a letter stored as two bytes in UTF-8 adds 2.
    const UInt32 length = UInt32(path.size());
    // One lock spans all four properties, so a concurrent setLoopBounds() cannot land between a
    // new sample and the bounds that belong to it.
    std::lock_guard<std::mutex> lock(controlMutex_);
    // The path travels as the string reference itself, as the editor sends it.
    const bool ok = setCustomProperty(kQuorvelProperty_AudioData, interleaved.data(), UInt32(bytes)) &&
                    setCustomProperty(kQuorvelProperty_FilePath, string, sizeof(CFStringRef)) &&
                    setCustomProperty(kQuorvelProperty_FilePathLength, &length, sizeof length);
    CFRelease(string);
    const UInt32 bounds[2] = {loopStart, loopStop};
    // A refusal of any earlier property stops the chain, and the bounds are then not sent.
    return ok && setCustomProperty(kQuorvelProperty_LoopBounds, bounds, sizeof bounds);
}

bool HostedInstrument::setLoopBounds(std::uint32_t loopStart, std::uint32_t loopStop)
{
    const UInt32 bounds[2] = {loopStart, loopStop};
    std::lock_guard<std::mutex> lock(controlMutex_);
    return setCustomProperty(kQuorvelProperty_LoopBounds, bounds, sizeof bounds);
}

void HostedInstrument::reset()
{
    // Waits for a running hand-over, so the reset cannot fall between its properties.
    std::lock_guard<std::mutex> lock(controlMutex_);
    AudioUnitReset(unit_, kAudioUnitScope_Global, 0);
}

void HostedInstrument::setParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    // The last argument is the frame offset, here 0: a change inside a block is timed by splitting
    // the render around it, as with midi().
    AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0);
}

void HostedInstrument::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    MusicDeviceMIDIEvent(unit_, status, data1, data2, 0);
}

void HostedInstrument::render(std::uint64_t sampleTime, std::uint32_t frames, float* left, float* right)
{
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = double(sampleTime);
    // Marks the sample time as the only valid field, so the zeroed host time is not read as a real
    // one.
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    if (AudioUnitRender(unit_, &flags, &timeStamp, 0, frames, buffers_.stereo(left, right, frames)) != noErr) {
        // The buffers may hold anything after a failed render, so both channels are overwritten
        // with silence.
        for (std::uint32_t i = 0; i < frames; ++i)
            left[i] = right[i] = 0.0f;
    }
}

} // namespace quorvel::lv2
