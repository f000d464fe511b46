// A stand-in for the instrument with the same component codes, for testing the
// renderer's side of every exchange. It prints each request it receives to standard
// output, one line each, and renders a signal that shows what it was given:
//
//   left  = the sample's left channel, played from the loop start and wrapped at the
//           loop stop, while at least one note is held (0 otherwise);
//   right = the number of held notes / 8.
//
// Its saved state is the framework's dictionary plus "LoopIndexes".

#include "platform/au/AUPlugInDispatch.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFString.h"
#include "plugin/QuorvelParameters.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using quorvel::kParameters;

// Requests are printed as they arrive and change a small shared state: the sample, the loop bounds
// and a queue of MIDI events. Events are stored with absolute frame numbers and take effect only
// inside Render, which keeps the running frame count they are measured against. Requests not
// handled here go on to AUBase.
class StandInInstrument : public quorvel::AUBase {
public:
    explicit StandInInstrument(AudioComponentInstance instance) : AUBase(instance, 0, 1)
    {
        CreateElements();
        Globals().UseIndexedParameters(UInt32(kParameters.size()));
        // Set on the global element directly, not through the override below, so the starting
        // values print no "parameter" lines.
        for (const auto& p : kParameters)
            Globals().SetParameter(p.id, p.constructionValue);
    }

    OSStatus Initialize() override
    {
        std::printf("initialize rate=%g frames=%u\n", GetOutput(0)->GetStreamFormat().mSampleRate,
                    unsigned(GetMaxFramesPerSlice()));
        return noErr;
    }

    OSStatus Render(AudioUnitRenderActionFlags&, const AudioTimeStamp& timeStamp, UInt32 frames) override
    {
        // A jump in the host's time is only reported; rendering carries on from this object's own
        // count.
        if (timeStamp.mSampleTime != double(nextFrame_))
            std::printf("render out of order at %g, expected %llu\n", timeStamp.mSampleTime,
                        static_cast<unsigned long long>(nextFrame_));
        quorvel::AUIOElement* out = GetOutput(0);
        Float32* left = out->GetChannelData(0);
        Float32* right = out->GetChannelData(1);
        const std::size_t sampleFrames = samples_.size() / 2;
        // Bounds past the end are cut to the sample's length, so the loop cannot read beyond it:
        // with 100 frames and bounds 20 and 500, it runs from 20 to 100.
        const std::size_t start = std::min<std::size_t>(loop_[0], sampleFrames);
        const std::size_t stop = std::min<std::size_t>(loop_[1], sampleFrames);
        for (UInt32 i = 0; i < frames; ++i) {
            // Events due at this frame are applied before its value is computed, so a note at
            // offset 10 is heard from i = 10. Only the front is examined, so an event waits for
            // those queued before it.
            while (!pending_.empty() && pending_.front().frame <= nextFrame_ + i) {
                play(pending_.front());
                pending_.erase(pending_.begin());
            }
            Float32 value = 0.0f;
            // stop > start also keeps the modulo below from dividing by zero, as with no sample or
            // equal bounds.
            if (held_ > 0 && stop > start)
                value = samples_[2 * (start + playhead_++ % (stop - start))];
            left[i] = value;
            right[i] = Float32(held_) / 8.0f;
        }
        // Advanced only after the loop, which adds i to the count from the start of this call.
        nextFrame_ += frames;
        return noErr;
    }

    // Played at its frame: `offset` frames into the next render call.
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offset) override
    {
        std::printf("midi %02X %u %u at %llu\n", unsigned(status | channel), unsigned(data1), unsigned(data2),
                    static_cast<unsigned long long>(nextFrame_ + offset));
        // The note number and channel are not kept: play() counts held notes without telling them
        // apart.
        pending_.push_back(Pending{nextFrame_ + offset, status, data2});
        return noErr;
    }

    struct Pending {
        unsigned long long frame;
        UInt8 status, velocity;
    };

    void play(const Pending& e)
    {
        // A note-on with velocity 0 counts as a note-off, as MIDI defines it. A note-off with
        // nothing held is ignored, so held_ never goes below 0.
        if (e.status == 0x90 && e.velocity > 0)
            ++held_;
        else if ((e.status == 0x80 || e.status == 0x90) && held_ > 0)
            --held_;
        // The loop restarts only once every note is released; a note added while another is held
        // leaves the playhead running.
        if (held_ == 0)
            playhead_ = 0;
    }

    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 offset) override
    {
        // Nine significant digits are enough to tell any two floats apart, so the printed value
        // can be compared exactly.
        std::printf("parameter %u %.9g\n", unsigned(id), double(value));
        return AUBase::SetParameter(id, scope, element, value, offset);
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override
    {
        // The id doubles as the index into kParameters, so it must be checked before the lookups
        // below.
        if (scope != kAudioUnitScope_Global || id >= kParameters.size())
            return kAudioUnitErr_InvalidParameter;
        // The false tells the receiver not to release the name, which is a constant string.
        FillInParameterName(info, CFStringMakeConstantString(kParameters[id].name), false);
        info.unit = kParameters[id].unit;
        info.minValue = 0.0f;
        info.maxValue = 1.0f;
        info.defaultValue = kParameters[id].reportedDefault;
        info.flags = quorvel::kParameterFlags;
        return noErr;
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
                             bool& writable) override
    {
        if (scope == kAudioUnitScope_Global && id == kLoopBounds) {
            // Two UInt32 values, start then stop, the same 8 bytes that GetProperty copies out and
            // SetProperty accepts.
            size = 8;
            writable = true;
            return noErr;
        }
        return AUBase::GetPropertyInfo(id, scope, element, size, writable);
    }

    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override
    {
        if (scope == kAudioUnitScope_Global && id == kLoopBounds) {
            std::memcpy(data, loop_, 8);
            return noErr;
        }
        return AUBase::GetProperty(id, scope, element, data);
    }

    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override
    {
        if (scope != kAudioUnitScope_Global)
            return AUBase::SetProperty(id, scope, element, data, size);
        switch (id) {
        case kAudioData: {
            const auto* floats = static_cast<const Float32*>(data);
            // The size is in bytes, hence the division by 4 to count floats. The data is copied,
            // replacing any earlier sample, so the caller's buffer is not needed afterwards.
            samples_.assign(floats, floats + size / 4);
            std::printf("audio data %u bytes\n", unsigned(size));
            break;
        }
        case kFilePath:
            // The string reference is the data pointer itself.
            std::printf("file path %s (%u bytes of payload)\n",
                        quorvel::toStdString(static_cast<CFStringRef>(data)).c_str(), unsigned(size));
            break;
        case kFilePathLength:
            std::printf("file path length %u\n", unsigned(*static_cast<const UInt32*>(data)));
            break;
        case kLoopBounds:
            // Refused before the copy, so a wrong size leaves the old bounds in place and prints
            // nothing.
            if (size != 8)
                return kAudioUnitErr_InvalidPropertyValue;
            std::memcpy(loop_, data, 8);
            std::printf("loop bounds %u %u\n", unsigned(loop_[0]), unsigned(loop_[1]));
            break;
        default:
            // Returns the base class's own answer; the cases above break out to the shared return
            // after the switch.
            return AUBase::SetProperty(id, scope, element, data, size);
        }
        // Like the instrument: taken, but answered as unknown so no notice goes out.
        return kAudioUnitErr_InvalidProperty;
    }

    OSStatus SaveState(CFPropertyListRef* out) override
    {
        const OSStatus status = AUBase::SaveState(out);
        if (status != noErr)
            return status;
        // The base class's dictionary is copied so that an entry can be added. The copy replaces
        // it in *out, which is why the original is released here; the caller receives the copy's
        // reference.
        CFMutableDictionaryRef copy =
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(*out));
        CFRelease(*out);
        CFDataRef loop = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(loop_), 8);
        CFDictionarySetValue(copy, CFSTR("LoopIndexes"), loop);
        // The dictionary retains the data, so the reference from CFDataCreate is given up.
        CFRelease(loop);
        *out = copy;
        std::printf("save state\n");
        return noErr;
    }

    OSStatus RestoreState(CFPropertyListRef state) override
    {
        // The base class restores first, and its failure returns before loop_ is touched.
        const OSStatus status = AUBase::RestoreState(state);
        if (status != noErr)
            return status;
        auto loop = static_cast<CFDataRef>(
            CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("LoopIndexes")));
        if (CFGetTypeID(loop) == CFDataGetTypeID() && CFDataGetLength(loop) == 8)
            CFDataGetBytes(loop, CFRangeMake(0, 8), reinterpret_cast<UInt8*>(loop_));
        std::printf("restore state loop %u %u\n", unsigned(loop_[0]), unsigned(loop_[1]));
        return noErr;
    }

private:
    static constexpr AudioUnitPropertyID kAudioData = 65530;
    static constexpr AudioUnitPropertyID kFilePath = 65531;
    static constexpr AudioUnitPropertyID kLoopBounds = 65533;
    static constexpr AudioUnitPropertyID kFilePathLength = 65534;

    std::vector<Float32> samples_;
    // Start and stop in sample frames, kept as received; Render clamps them on each call, so
    // bounds may arrive before the sample.
    UInt32 loop_[2] = {0, 0};
    int held_ = 0;
    std::size_t playhead_ = 0;
    // Frames rendered so far, which is also the absolute number of the next call's first frame.
    unsigned long long nextFrame_ = 0;
    // In order of arrival, not sorted by frame.
    std::vector<Pending> pending_;
};

} // namespace

QUORVEL_AU_ENTRY(StandInInstrument, QuorvelStandInEntry)
