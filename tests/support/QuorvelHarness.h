/*
 * Gives tests a running instrument and checks the calls that drive it. Opening registers the
 * component, makes an instance, configures it and, if asked, initialises it; the helpers then send
 * properties, parameters and MIDI, and each render replaces the buffers a test reads back. The
 * fixture owns one instance at a time and a sample clock that moves on with every slice. Voice
 * lookups go behind the instance API to the object itself, so they need an open instance.
 */
#pragma once

// Opens the instrument as a host does (registry, instance API), initialised for a
// chosen rate, channel count and slice length, and drives it: properties, MIDI through
// MusicDeviceMIDIEvent, slices through AudioUnitRender. The instrument is registered
// in-process under a test subtype, so a test can also look at its voices.

#include "plugin/Quorvel.h"
#include "plugin/QuorvelParameters.h"
#include "platform/au/AUIOElement.h"
#include "platform/au/AudioComponent.h"
#include "platform/cf/CFString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

// Defined by the macro line in QuorvelTestEntry.cpp, so a program that opens the fixture must link
// that file.
extern "C" OSStatus QuorvelTestEntry(ComponentParameters* params, void* storage);

namespace qtest {

using namespace quorvel;

constexpr OSType kTestSubType = fourCharCode("qgrt");

// The static runs the registration on the first call only, so reopening the fixture does not
// register the subtype twice.
inline AudioComponent quorvelComponent()
{
    static const AudioComponent component = [] {
        const AudioComponentDescription d{kQuorvelType, kTestSubType, kQuorvelManufacturer, 0, 0};
        return AudioComponentRegisterEntry(&d, CFSTR("Quorvel: Quorvel (test)"), kQuorvelVersion, QuorvelTestEntry);
    }();
    return component;
}

// Interleaved stereo: left a sine at hzLeft, right one at hzRight, amplitude 0.5.
inline std::vector<float> stereoSine(std::uint32_t frames, double hzLeft = 220.0, double hzRight = 330.0,
                                     double rate = 44100.0)
{
    std::vector<float> v(2 * std::size_t(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        v[2 * i] = float(0.5 * std::sin(2.0 * std::numbers::pi * hzLeft * i / rate));
        v[2 * i + 1] = float(0.5 * std::sin(2.0 * std::numbers::pi * hzRight * i / rate));
    }
    return v;
}

struct Layout {
    double rate = 44100.0;
    UInt32 channels = 2;
    UInt32 maxFrames = 4096;
    bool initialize = true;
    // The fixture renders as an offline host does: every set is heard from the next
    // slice. A test of what a live host meets turns this off.
    bool offline = true;
};

// Non-interleaved output buffers for one render call.
class Buffers {
public:
    // The list ends in a variable-length array, so its size is counted from the offset of
    // mBuffers; the max keeps room for one entry even with zero channels. Samples lie channel
    // after channel: with 2 channels of 512 frames, channel 1 starts at sample 512 and each buffer
    // is 2048 bytes.
    Buffers(UInt32 channels, UInt32 frames)
        : storage_(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max<UInt32>(channels, 1)),
          samples_(std::size_t(channels) * frames, 0.0f), frames_(frames)
    {
        list().mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            *(list().mBuffers + c) = AudioBuffer{1, frames * UInt32(sizeof(Float32)), samples_.data() + std::size_t(c) * frames};
    }
    AudioBufferList& list() { return *reinterpret_cast<AudioBufferList*>(storage_.data()); }
    const float* channel(UInt32 c) const { return samples_.data() + std::size_t(c) * frames_; }
    std::vector<float> copy(UInt32 c) const { return {channel(c), channel(c) + frames_}; }

private:
    std::vector<unsigned char> storage_;
    std::vector<float> samples_;
    UInt32 frames_;
};

class QuorvelFixture : public ::testing::Test {
protected:
    void SetUp() override { open(Layout{}); }
    void TearDown() override { close(); }

    // Any earlier instance is disposed first, so a test can reopen with another Layout. Format,
    // slice length and offline switch are set before initialising. A failed ASSERT leaves only
    // open(), not its caller, and sampleTime_ is not reset.
    void open(const Layout& setup)
    {
        close();
        setup_ = setup;
        ASSERT_EQ(AudioComponentInstanceNew(quorvelComponent(), &unit), noErr);
        const AudioStreamBasicDescription format = AUIOElement::CanonicalFormat(setup.rate, setup.channels);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                       sizeof format),
                  noErr);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                       &setup.maxFrames, sizeof setup.maxFrames),
                  noErr);
        const UInt32 offline = setup.offline ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline,
                                       sizeof offline),
                  noErr);
        if (setup.initialize) {
            ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        }
    }
    // Does nothing when no instance is open, which open() and TearDown rely on. EXPECT rather than
    // ASSERT lets unit be cleared even when disposal fails.
    void close()
    {
        if (unit != nullptr) {
            EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
        }
        unit = nullptr;
    }

    // The storage is taken as an AUBase pointer first and only then cast down to Quorvel, so that
    // the compiler can adjust the address between the two. The reference ends with close().
    Quorvel& instrument() const
    {
        return *static_cast<Quorvel*>(static_cast<AUBase*>(GetComponentInstanceStorage(unit)));
    }

    OSStatus setProperty(AudioUnitPropertyID id, const void* data, UInt32 size)
    {
        return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, data, size);
    }
    OSStatus setAudio(const std::vector<float>& interleaved)
    {
        return setProperty(kQuorvelProperty_AudioData, interleaved.data(), UInt32(interleaved.size() * sizeof(float)));
    }
    OSStatus setBounds(UInt32 start, UInt32 stop)
    {
        const UInt32 words[2] = {start, stop};
        return setProperty(kQuorvelProperty_LoopBounds, words, sizeof words);
    }
    OSStatus setPath(const std::string& utf8)
    {
        CFStringRef s = createCFString(utf8);
        const OSStatus status = setProperty(kQuorvelProperty_FilePath, s, sizeof(CFStringRef));
        CFRelease(s);
        return status;
    }
    // Audio data, path, path length and bounds 0..frames, as the editor sends them.
    void handOver(const std::vector<float>& interleaved, const std::string& path = "/samples/loop.wav")
    {
        // Each of these sets must answer kAudioUnitErr_InvalidProperty; any other status, noErr
        // included, stops the hand-over there. With 8 interleaved floats and the default path, the
        // length sent is 17 and the bounds are 0 and 4.
        ASSERT_EQ(setAudio(interleaved), kAudioUnitErr_InvalidProperty);
        ASSERT_EQ(setPath(path), kAudioUnitErr_InvalidProperty);
        const UInt32 length = UInt32(path.size());
        ASSERT_EQ(setProperty(kQuorvelProperty_FilePathLength, &length, sizeof length), kAudioUnitErr_InvalidProperty);
        ASSERT_EQ(setBounds(0, UInt32(interleaved.size() / 2)), kAudioUnitErr_InvalidProperty);
    }
    std::pair<UInt32, UInt32> bounds()
    {
        // Starts from values no ordinary loop has, so a get that writes nothing shows in the
        // result.
        UInt32 words[2] = {~0u, ~0u};
        UInt32 size = sizeof words;
        EXPECT_EQ(AudioUnitGetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, words, &size), noErr);
        return {words[0], words[1]};
    }
    void setParameter(AudioUnitParameterID id, Float32 value)
    {
        ASSERT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0), noErr);
    }
    Float32 parameter(AudioUnitParameterID id)
    {
        Float32 value = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }

    void noteOn(UInt32 key, UInt32 velocity = 127, UInt32 channel = 0)
    {
        // The channel fills the low four bits of the status byte, so it must be 0 to 15: channel 2
        // sends 0x92.
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90 | channel, key, velocity, 0), noErr);
    }
    void noteOff(UInt32 key, UInt32 channel = 0) { ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x80 | channel, key, 0, 0), noErr); }
    // Takes a 14-bit value, 0 to 16383, sent low seven bits first: 8192 goes out as 0 and 64.
    void pitchWheel(UInt32 value) { ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0xE0, value & 0x7F, value >> 7, 0), noErr); }

    // One slice; its output stays in `out` until the next.
    OSStatus render(UInt32 frames)
    {
        // Frees the last slice's buffers, so pointers from its channel() end here.
        out = std::make_unique<Buffers>(setup_.channels, frames);
        AudioTimeStamp stamp{};
        stamp.mSampleTime = sampleTime_;
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        sampleTime_ += frames;
        AudioUnitRenderActionFlags flags = 0;
        return AudioUnitRender(unit, &flags, &stamp, 0, frames, &out->list());
    }
    // Slices of `slice` frames, the channels of all of them appended.
    std::vector<std::vector<float>> renderFor(UInt32 frames, UInt32 slice = 512)
    {
        // Renders whole slices, so the result can be longer than asked: 1000 frames in slices of
        // 512 give 1024. The slice must be above 0, or the loop never ends.
        std::vector<std::vector<float>> all(setup_.channels);
        for (UInt32 done = 0; done < frames; done += slice) {
            EXPECT_EQ(render(slice), noErr);
            for (UInt32 c = 0; c < setup_.channels; ++c)
                all[c].insert(all[c].end(), out->channel(c), out->channel(c) + slice);
        }
        return all;
    }

    // The sounding voice playing a key; null when none does.
    TestNote* voiceOf(float key) const
    {
        // Pitch is compared exactly, and the lowest-numbered voice is returned when several sound
        // the same key.
        for (UInt32 i = 0; i < Quorvel::kNumberOfVoices; ++i) {
            TestNote& v = instrument().voice(i);
            if (v.IsSounding() && v.notePitch() == key)
                return &v;
        }
        return nullptr;
    }

    AudioUnit unit = nullptr;
    std::unique_ptr<Buffers> out;
    Layout setup_;
    double sampleTime_ = 0.0;
};

inline double peak(const std::vector<float>& v)
{
    // A NaN is passed over, as std::max keeps p when the comparison is false, so a test needs
    // allFinite() to notice one. An empty vector gives 0.
    double p = 0.0;
    for (float x : v)
        p = std::max(p, double(std::fabs(x)));
    return p;
}

inline bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

} // namespace qtest
