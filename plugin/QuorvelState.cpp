// The instrument's saved state: the framework's class-info dictionary plus the path
// of the loaded sound file ("Path", UTF-8 bytes, only while sample data is held), the
// loop bounds ("LoopIndexes", two native-order UInt32 words) and the sample rate those
// frames count at ("LoopIndexesRate", a number). The sample data is never saved; a
// restore decodes the file again, at the output rate, and scales the bounds to it.
// "MPE" (0 or 1) and "MPESlide" (a parameter identifier) keep the MPE set-up; a state
// without them (a preset) leaves it as it is.

#include "plugin/Quorvel.h"

#include "plugin/QuorvelParameters.h"
#include "audiofile/DecodedAudio.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace quorvel {

namespace {

UInt32 readWord(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// "data" holds blocks of scope, element, count and (id, value bits) pairs, every field
// a big-endian word. This instrument has parameters only in the global element, so
// anything else, or a block cut short, makes the state malformed.
bool parametersAreOurs(CFDataRef data)
{
    const UInt8* bytes = CFDataGetBytePtr(data);
    const auto length = std::size_t(CFDataGetLength(data));
    std::size_t at = 0;
    while (at < length) {
        if (length - at < 12)
            return false;
        const UInt32 scope = readWord(bytes + at);
        const UInt32 element = readWord(bytes + at + 4);
        const UInt32 count = readWord(bytes + at + 8);
        at += 12;
        if (scope != kAudioUnitScope_Global || element != 0 || (length - at) / 8 < count)
            return false;
        for (UInt32 i = 0; i < count; ++i, at += 8)
            if (readWord(bytes + at) >= kNumberOfParameters)
                return false;
    }
    return true;
}

// The value of a key when it is a data object; `present` tells whether the key exists.
CFDataRef dataEntry(CFDictionaryRef dict, const char* key, bool& present)
{
    const void* value = CFDictionaryGetValue(dict, CFStringMakeConstantString(key));
    present = value != nullptr;
    return CFGetTypeID(value) == kCFTypeIDData ? static_cast<CFDataRef>(value) : nullptr;
}

constexpr const char* kLoopRateKey = "LoopIndexesRate";

// A frame index counted at `from` as the frame at the same time at `to`, rounded as
// the decoder rounds a file's length.
UInt32 scaledFrame(UInt32 frame, Float64 from, Float64 to)
{
    const double scaled = std::round(double(frame) * to / from);
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : UInt32(scaled);
}

// MPE mode (0 or 1) and the parameter the slide moves.
constexpr const char* kMpeKey = "MPE";
constexpr const char* kMpeSlideKey = "MPESlide";

void setNumber(CFMutableDictionaryRef dict, const char* key, SInt32 value)
{
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dict, CFStringMakeConstantString(key), number);
    CFRelease(number);
}

// Absent: nullopt and `valid` true; present but not a number: `valid` false.
std::optional<SInt32> numberEntry(CFDictionaryRef dict, const char* key, bool& valid)
{
    const void* value = CFDictionaryGetValue(dict, CFStringMakeConstantString(key));
    if (value == nullptr)
        return std::nullopt;
    SInt32 number = 0;
    if (CFGetTypeID(value) != kCFTypeIDNumber ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number))
        valid = false;
    return number;
}

void setData(CFMutableDictionaryRef dict, const char* key, const void* bytes, std::size_t length)
{
    CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8*>(bytes), CFIndex(length));
    CFDictionarySetValue(dict, CFStringMakeConstantString(key), data);
    CFRelease(data);
}

}

OSStatus Quorvel::SaveState(CFPropertyListRef* outData)
{
    CFPropertyListRef framework = nullptr;
    if (const OSStatus status = AUMonotimbralInstrumentBase::SaveState(&framework); status != noErr)
        return status;
    CFMutableDictionaryRef state =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(framework));
    CFRelease(framework);

    const bool hasAudioData = store_.hasAudioData();
    std::printf("Quorvel::SaveState hasAudioData == %d\n", hasAudioData ? 1 : 0);
    std::fflush(stdout);

    if (hasAudioData || sampleMissing_)
        setData(state, "Path", filePath_.data(), filePath_.size());

    const SampleStore::LoopBounds bounds = store_.loopBounds();
    const UInt32 words[2] = {bounds.start, bounds.stop};
    setData(state, "LoopIndexes", words, sizeof words);
    const Float64 rate = GetOutput(0)->GetStreamFormat().mSampleRate;
    CFNumberRef loopRate = CFNumberCreate(nullptr, kCFNumberFloat64Type, &rate);
    CFDictionarySetValue(state, CFStringMakeConstantString(kLoopRateKey), loopRate);
    CFRelease(loopRate);
    setNumber(state, kMpeKey, mpe_.enabled() ? 1 : 0);
    setNumber(state, kMpeSlideKey, SInt32(mpe_.slideParameter()));

    *outData = state;
    return noErr;
}

OSStatus Quorvel::RestoreState(CFPropertyListRef inData)
{
    if (CFGetTypeID(inData) != kCFTypeIDDictionary)
        return kAudioUnitErr_InvalidPropertyValue;
    auto dict = static_cast<CFDictionaryRef>(inData);

    // Everything is checked before anything is applied.
    bool present = false;
    if (CFDataRef parameters = dataEntry(dict, "data", present); present) {
        if (parameters == nullptr || !parametersAreOurs(parameters))
            return kAudioUnitErr_InvalidPropertyValue;
    }
    std::optional<SampleStore::LoopBounds> bounds;
    if (CFDataRef loop = dataEntry(dict, "LoopIndexes", present); present) {
        if (loop == nullptr || CFDataGetLength(loop) != 2 * sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 words[2];
        std::memcpy(words, CFDataGetBytePtr(loop), sizeof words);
        bounds = SampleStore::LoopBounds{words[0], words[1]};
    }
    // States saved before the rate was kept have none: their bounds are taken as they are.
    std::optional<Float64> boundsRate;
    if (const void* value = CFDictionaryGetValue(dict, CFStringMakeConstantString(kLoopRateKey))) {
        Float64 rate = 0.0;
        if (CFGetTypeID(value) != kCFTypeIDNumber ||
            !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &rate) || !std::isfinite(rate) ||
            rate <= 0.0)
            return kAudioUnitErr_InvalidPropertyValue;
        boundsRate = rate;
    }
    std::optional<std::string> path;
    if (CFDataRef saved = dataEntry(dict, "Path", present); present) {
        if (saved == nullptr || CFDataGetLength(saved) > CFIndex(kMaxFilePathBytes))
            return kAudioUnitErr_InvalidPropertyValue;
        path.emplace(reinterpret_cast<const char*>(CFDataGetBytePtr(saved)), std::size_t(CFDataGetLength(saved)));
        // No file's path holds a NUL byte; the system would open the part before it.
        if (path->find('\0') != std::string::npos)
            return kAudioUnitErr_InvalidPropertyValue;
    }

    bool mpeValid = true;
    const std::optional<SInt32> mpe = numberEntry(dict, kMpeKey, mpeValid);
    const std::optional<SInt32> slide = numberEntry(dict, kMpeSlideKey, mpeValid);
    if (!mpeValid || (mpe && *mpe != 0 && *mpe != 1) || (slide && (*slide < 0 || !MpeZone::canSlide(UInt32(*slide)))))
        return kAudioUnitErr_InvalidPropertyValue;

    // The framework checks the component codes and its own entries, then applies the
    // parameters and the preset name.
    if (const OSStatus status = AUMonotimbralInstrumentBase::RestoreState(inData); status != noErr)
        return status;
    envelopeBuilder_.request();
    // A preset without them leaves the player's controller set-up as it is.
    if (mpe)
        mpe_.setEnabled(*mpe == 1);
    if (slide)
        mpe_.setSlideParameter(UInt32(*slide));

    const Float64 rate = GetOutput(0)->GetStreamFormat().mSampleRate;
    if (bounds && boundsRate && *boundsRate != rate)
        bounds = SampleStore::LoopBounds{scaledFrame(bounds->start, *boundsRate, rate),
                                         scaledFrame(bounds->stop, *boundsRate, rate)};

    // The file is taken as the editor hands one over: audio data, path, loop bounds.
    bool loaded = false;
    if (path && !path->empty()) {
        DecodedAudio decoded = decodeStereoFloat(*path, rate);
        if (decoded.ok() && decoded.frameCount() > 0 &&
            takeAudioData(decoded.samples.data(), UInt32(decoded.samples.size() * sizeof(float))) == noErr) {
            filePath_ = *path;
            loaded = true;
        } else {
            const std::string reason = decoded.ok() ? "'" + *path + "' holds no sound" : decoded.message;
            std::fprintf(stderr,
                         "Quorvel: the saved sample was not loaded (%s); the rest of the state was restored, "
                         "load the file again to hear it.\n",
                         reason.c_str());
            // Unless another sample plays, the state keeps naming this one: saved again,
            // it loads once the file is back.
            if (!store_.hasAudioData()) {
                filePath_ = *path;
                sampleMissing_ = true;
            }
        }
    }
    if (bounds || loaded) {
        const SampleStore::LoopBounds wanted = bounds.value_or(store_.loopBounds());
        // A loop saved before its file was shortened (or written by hand) may leave
        // nothing of the sample to play: the whole sample loops instead, and says so.
        if (takeLoopBounds(wanted) != noErr) {
            std::fprintf(stderr,
                         "Quorvel: the saved loop %u..%u lies outside the sample (%u frames); the whole sample "
                         "loops instead.\n",
                         unsigned(wanted.start), unsigned(wanted.stop), unsigned(store_.frameCount()));
            takeLoopBounds({0, store_.frameCount()});
        }
    }

    PropertyChanged(kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0);
    PropertyChanged(kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0);
    return noErr;
}

} // namespace quorvel
