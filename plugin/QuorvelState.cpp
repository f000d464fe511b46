// The instrument's saved state: the framework's class-info dictionary plus the path
// of the loaded sound file ("Path", UTF-8 bytes, only while sample data is held) and
// the loop bounds ("LoopIndexes", two native-order UInt32 words). The sample data is
// never saved; a restore decodes the file again.

#include "plugin/Quorvel.h"

#include "plugin/QuorvelParameters.h"
#include "platform/audiofile/DecodedAudio.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"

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

    if (hasAudioData)
        setData(state, "Path", filePath_.data(), filePath_.size());

    const SampleStore::LoopBounds bounds = store_.loopBounds();
    const UInt32 words[2] = {bounds.start, bounds.stop};
    setData(state, "LoopIndexes", words, sizeof words);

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
    std::optional<std::string> path;
    if (CFDataRef saved = dataEntry(dict, "Path", present); present) {
        if (saved == nullptr || CFDataGetLength(saved) > CFIndex(kMaxFilePathBytes))
            return kAudioUnitErr_InvalidPropertyValue;
        path.emplace(reinterpret_cast<const char*>(CFDataGetBytePtr(saved)), std::size_t(CFDataGetLength(saved)));
    }

    // The framework checks the component codes and its own entries, then applies the
    // parameters and the preset name.
    if (const OSStatus status = AUMonotimbralInstrumentBase::RestoreState(inData); status != noErr)
        return status;
    prepareEnvelope();

    // The file is taken as the editor hands one over: audio data, path, loop bounds.
    bool loaded = false;
    if (path && !path->empty()) {
        const Float64 rate = GetOutput(0)->GetStreamFormat().mSampleRate;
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
        }
    }
    if (bounds || loaded)
        takeLoopBounds(bounds.value_or(store_.loopBounds()));

    PropertyChanged(kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0);
    PropertyChanged(kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0);
    return noErr;
}

} // namespace quorvel
