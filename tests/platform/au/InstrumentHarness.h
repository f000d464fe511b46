/*
 * Test fixture that sends its input through the public API but reads results straight from the
 * instrument object. Opening an instance also fetches the C++ pointer behind it through a
 * property, and the voice and call queries all go through that pointer. Each render overwrites the
 * left and right buffers and moves a shared sample clock on, so successive slices are continuous
 * in time. The instance must be open before any helper is used, and teardown disposes it.
 */
#pragma once

// Opens the sine instrument through the registry and the instance API, initialised at
// 44100 Hz stereo, and drives it as a host does: MIDI through MusicDeviceMIDIEvent,
// slices through AudioUnitRender. Gives the tests the voices and their call record.

#include "SineInstrument.h"

#include "platform/au/AudioBufferListStorage.h"
#include "platform/au/AudioComponent.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" OSStatus QuorvelSineInstrumentEntry(ComponentParameters* params, void* storage);
extern "C" AudioComponentPlugInInterface* QuorvelSineInstrumentFactory(const AudioComponentDescription*);

namespace sinetest {

// The registered component for a subtype (the entry or the factory one).
inline AudioComponent sineComponent(OSType subtype)
{
    // A function-local static makes the registration run once per process, on the first call,
    // however many tests ask for a component.
    static const bool registered = [] {
        const AudioComponentDescription entry{kType, kEntrySubtype, kManufacturer, 0, 0};
        const AudioComponentDescription factory{kType, kFactorySubtype, kManufacturer, 0, 0};
        AudioComponentRegisterEntry(&entry, CFSTR("Qrvl: Sine (entry)"), 1, QuorvelSineInstrumentEntry);
        AudioComponentRegister(&factory, CFSTR("Qrvl: Sine (factory)"), 1, QuorvelSineInstrumentFactory);
        return true;
    }();
    (void)registered;
    const AudioComponentDescription wanted{kType, subtype, kManufacturer, 0, 0};
    return AudioComponentFindNext(nullptr, &wanted);
}

class InstrumentHarness : public ::testing::Test {
protected:
    static constexpr UInt32 kMaxFrames = 512;

    void SetUp() override { open(kEntrySubtype); }
    void TearDown() override
    {
        // The handle is still null if opening failed early, and then there is nothing to dispose.
        if (unit_ != nullptr) {
            EXPECT_EQ(AudioComponentInstanceDispose(unit_), noErr);
        }
    }

    // Overwrites unit_ without disposing an earlier instance, and TearDown disposes only the
    // current one, so call it once for each instance.
    void open(OSType subtype)
    {
        AudioComponent component = sineComponent(subtype);
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(AudioComponentInstanceNew(component, &unit_), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit_), noErr);
        // The property's value is the pointer itself, so the size is that of a pointer. The unit
        // keeps ownership, and the pointer must not be used after the dispose.
        UInt32 size = sizeof(instrument_);
        ASSERT_EQ(AudioUnitGetProperty(unit_, kInstrumentProperty, kAudioUnitScope_Global, 0, &instrument_, &size),
                  noErr);
        ASSERT_NE(instrument_, nullptr);
    }

    OSStatus midi(UInt32 status, UInt32 data1, UInt32 data2) { return MusicDeviceMIDIEvent(unit_, status, data1, data2, 0); }
    // The channel goes into the low four bits of the status byte: channel 2 gives 0x92. A failed
    // ASSERT in these helpers leaves only the helper, and the calling test carries on.
    void noteOn(UInt32 channel, UInt32 key, UInt32 velocity = 100) { ASSERT_EQ(midi(0x90 | channel, key, velocity), noErr); }
    void noteOff(UInt32 channel, UInt32 key) { ASSERT_EQ(midi(0x80 | channel, key, 0), noErr); }
    void control(UInt32 channel, UInt32 controller, UInt32 value) { ASSERT_EQ(midi(0xB0 | channel, controller, value), noErr); }
    void setParameter(AudioUnitParameterID id, Float32 value)
    {
        ASSERT_EQ(AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0), noErr);
    }

    // One slice into left_ and right_ (which it resizes to the frame count).
    OSStatus render(UInt32 frames = 16)
    {
        // This allocates when the slice is larger than before, so a test that counts allocations
        // has to render once at the same size first.
        left_.assign(frames, 0.0f);
        right_.assign(frames, 0.0f);
        AudioTimeStamp stamp{};
        stamp.mSampleTime = sampleTime_;
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        // The clock moves on whatever the render returns: two slices of 16 frames are stamped 0
        // and 16.
        sampleTime_ += frames;
        AudioUnitRenderActionFlags flags = 0;
        return AudioUnitRender(unit_, &flags, &stamp, 0, frames, buffers_.stereo(left_.data(), right_.data(), frames));
    }

    // The sounding voice playing a key (the most recently started one); null when none.
    SineNote* voiceOf(Float32 key) const
    {
        SineNote* found = nullptr;
        for (UInt32 i = 0; i < kVoices; ++i) {
            SineNote& v = instrument_->voice(i);
            // Several voices can sound the same key after a retrigger; the highest start order
            // wins.
            if (v.IsSounding() && v.GetPitch() == key && (found == nullptr || v.GetStartOrder() > found->GetStartOrder()))
                found = &v;
        }
        return found;
    }
    // A key without a sounding voice reads as Free, even if a silent voice still holds that pitch.
    UInt32 stateOf(Float32 key) const
    {
        SineNote* v = voiceOf(key);
        return v != nullptr ? v->GetState() : UInt32(quorvel::kNoteState_Free);
    }

    // The MIDI state of a channel, read between slices.
    const quorvel::MidiControls& controlsOf(UInt32 channel) const
    {
        return instrument_->GetGroup(channel)->GetMIDIControls();
    }

    // Returns copies in the order they were recorded, so the result stays valid while further
    // slices are rendered.
    std::vector<VoiceCall> calls(VoiceCall::Kind kind) const
    {
        std::vector<VoiceCall> out;
        for (std::size_t i = 0; i < instrument_->callCount(); ++i)
            if (instrument_->calls()[i].kind == kind)
                out.push_back(instrument_->calls()[i]);
        return out;
    }
    std::vector<Float32> keys(VoiceCall::Kind kind) const
    {
        std::vector<Float32> out;
        for (const VoiceCall& call : calls(kind))
            out.push_back(call.key);
        return out;
    }
    UInt32 freeVoices() const
    {
        UInt32 count = 0;
        for (UInt32 i = 0; i < kVoices; ++i)
            count += instrument_->voice(i).GetState() == quorvel::kNoteState_Free ? 1 : 0;
        return count;
    }

    AudioUnit unit_ = nullptr;
    SineInstrument* instrument_ = nullptr;
    std::vector<Float32> left_, right_;
    quorvel::AudioBufferListStorage buffers_{2};
    Float64 sampleTime_ = 0.0;
};

}
