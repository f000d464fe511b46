// A small unit for the platform tests: two parameters that shape a constant output,
// a MIDI handler that remembers the last note, and a few custom properties.

#include "TestUnit.h"

#include "platform/au/AUPlugInDispatch.h"

#include <new>
#include <stdexcept>

namespace {

using namespace testunit;

// Output depends only on the parameters and the frame and channel numbers, so tests can compute
// each expected sample. The custom properties exist to drive the success, refusal and exception
// paths of a property call.
class TestUnit : public quorvel::AUBase {
public:
    // No input bus and one output bus are requested from the base class.
    explicit TestUnit(AudioComponentInstance instance) : AUBase(instance, 0, 1)
    {
        // The subtype decides whether construction fails, which lets one class serve both the
        // working and the failing components. The throw comes before any elements are created.
        const OSType subtype = GetComponentDescription().componentSubType;
        if (subtype == kFailingFactorySubtype || subtype == kFailingEntrySubtype)
            throw std::bad_alloc();
        CreateElements();
        Globals().UseIndexedParameters(kParameterCount);
        Globals().SetParameter(kGain, kGainAtConstruction);
        Globals().SetParameter(kOffset, kOffsetAtConstruction);
    }

    UInt32 Version() override { return kVersion; }

    OSStatus Initialize() override
    {
        // Nothing resets this count, so it covers the whole life of the instance.
        ++initializeCount_;
        return noErr;
    }

    // Channel c, frame i: gain * (i + 1) + offset * c.
    OSStatus Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32 frames) override
    {
        // Both parameters are read once, before the loops, so a change made by another thread
        // during the slice cannot split it.
        const Float32 gain = Globals().GetParameter(kGain);
        const Float32 offset = Globals().GetParameter(kOffset);
        quorvel::AUIOElement* out = GetOutput(0);
        for (UInt32 c = 0; c < out->NumberChannels(); ++c) {
            Float32* samples = out->GetChannelData(c);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = gain * Float32(i + 1) + offset * Float32(c);
        }
        return noErr;
    }

    OSStatus HandleMidiEvent(UInt8 status, UInt8, UInt8 data1, UInt8, UInt32) override
    {
        // Only an exact 0x90, the MIDI note-on status with zero in its low four bits, stores the
        // note. The last data byte is ignored, so a note-on with velocity 0 is remembered too.
        if (status == 0x90)
            Globals().SetParameter(kLastNote, Float32(data1));
        return noErr;
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override
    {
        // This check also keeps id inside the three-entry name table below.
        if (scope != kAudioUnitScope_Global || id >= kParameterCount)
            return kAudioUnitErr_InvalidParameter;
        static const char* names[] = {"Gain", "Offset", "Last Note"};
        // The string is a constant that needs no release, which is what the false argument goes
        // with.
        FillInParameterName(info, CFStringMakeConstantString(names[id]), false);
        info.unit = kAudioUnitParameterUnit_LinearGain;
        info.minValue = 0.0f;
        info.maxValue = id == kLastNote ? 127.0f : 1.0f;
        info.defaultValue = 0.0f;
        // Or-ed in so that flags already set in info by the call above survive.
        info.flags |= kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        return noErr;
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
                             bool& writable) override
    {
        // The range test relies on the four property identifiers being consecutive, from 70000 to
        // 70003.
        if (id >= kCounterProperty && id <= kInitializeCount) {
            if (scope != kAudioUnitScope_Global)
                return kAudioUnitErr_InvalidScope;
            size = sizeof(UInt32);
            // The rejecting and throwing properties count as writable, so that a set gets as far
            // as SetProperty.
            writable = id != kInitializeCount;
            return noErr;
        }
        return AUBase::GetPropertyInfo(id, scope, element, size, writable);
    }

    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override
    {
        // Only the counter and the initialise count can be read here; the other two identifiers go
        // on to the base class.
        if (scope == kAudioUnitScope_Global && id == kCounterProperty) {
            *static_cast<UInt32*>(data) = counter_;
            return noErr;
        }
        if (scope == kAudioUnitScope_Global && id == kInitializeCount) {
            *static_cast<UInt32*>(data) = initializeCount_;
            return noErr;
        }
        return AUBase::GetProperty(id, scope, element, data);
    }

    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override
    {
        if (id >= kCounterProperty && id <= kInitializeCount) {
            if (scope != kAudioUnitScope_Global)
                return kAudioUnitErr_InvalidScope;
            // The size must match exactly before the data is read as a UInt32.
            if (size != sizeof(UInt32))
                return kAudioUnitErr_InvalidPropertyValue;
            const UInt32 value = *static_cast<const UInt32*>(data);
            switch (id) {
            case kCounterProperty:
                counter_ = value;
                return noErr;
            case kRejectingProperty:
                return kAudioUnitErr_InvalidPropertyValue;
            case kThrowingProperty:
                // throwKind leaves by an exception for every value, so the return after it is not
                // reached.
                throwKind(value);
                return noErr;
            // Within the checked range only kInitializeCount gets here.
            default:
                return kAudioUnitErr_PropertyNotWritable;
            }
        }
        return AUBase::SetProperty(id, scope, element, data, size);
    }

private:
    // Covers four kinds of exception: the framework's own error, an allocation failure, a bare
    // integer and a standard exception. The caller of the instance API should see a status for
    // each, not the exception.
    static void throwKind(UInt32 kind)
    {
        switch (kind) {
        case 0:
            throw quorvel::AUError(kAudioUnitErr_CannotDoInCurrentContext, "refused");
        case 1:
            throw std::bad_alloc();
        case 2:
            // The cast fixes the thrown type as int, since a handler is chosen by type and not by
            // value.
            throw int(kThrownInteger);
        default:
            throw std::runtime_error("something else");
        }
    }

    UInt32 counter_ = 0;
    UInt32 initializeCount_ = 0;
};

}

// The same class is exported twice, through a factory and through an entry, so both ways of
// opening a component run the same code.
QUORVEL_AU_FACTORY(TestUnit, QuorvelTestUnitFactory)
QUORVEL_AU_ENTRY(TestUnit, QuorvelTestUnitEntry)
