#pragma once

// The Quorvel instrument: a monotimbral music device with no input, one stereo output,
// 16 groups sharing eight voices (at most six sounding), the 21 parameters of
// QuorvelParameters.h and the sample properties of QuorvelProperties.h.
//
// Sample data, its reversed form and the loop bounds are built on the control thread
// by the sample store and handed to the render thread, which gives them to every voice
// at the start of the next slice. Values set are read back at once; the voices play
// them from the next slice on. Initialising (again) hands the stored data to the new
// engines.
//
// Diagnostic lines go to standard output, one per audio-data, reverse-data and
// loop-bounds set and per saved state.

#include "plugin/QuorvelProperties.h"
#include "plugin/SampleStore.h"
#include "plugin/TestNote.h"
#include "platform/au/AUMonotimbralInstrumentBase.h"

#include <array>
#include <string>

namespace quorvel {

class Quorvel : public AUMonotimbralInstrumentBase {
public:
    static constexpr UInt32 kNumberOfVoices = 8;
    static constexpr UInt32 kMaxSoundingVoices = 6;

    explicit Quorvel(AudioComponentInstance instance);  // OFF
    ~Quorvel() override;                                // OFF

    UInt32 Version() override { return kQuorvelVersion; }  // CT
    // Engines for the output rate in every voice, which then take the stored sample
    // data; the voices go to the framework; the path and loop bounds are announced. // CT
    OSStatus Initialize() override;

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;  // CT
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;  // CT
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* inData, UInt32 inDataSize) override;  // CT
    // A set without data: the instrument's own properties have no value to drop and
    // refuse it as a malformed payload. // CT
    OSStatus RemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) override;

    // Hands newly set sample data to the voices, then the framework renders. Answers
    // success whatever a voice answered. // RT
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) override;

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& outInfo) override;  // CT

    // The framework's dictionary plus "Path" (while sample data is held) and
    // "LoopIndexes". // CT
    OSStatus SaveState(CFPropertyListRef* outData) override;
    // Applies parameters, preset name, loop bounds and the saved file, decoded again at
    // the output rate. A malformed state or one of another component applies nothing. // CT
    OSStatus RestoreState(CFPropertyListRef inData) override;

    // Read-outs for hosts built in and for tests.
    TestNote& voice(UInt32 index) { return voices_[index]; }                     // CT RT
    const SampleStore& sampleStore() const { return store_; }                    // CT
    const std::string& filePath() const { return filePath_; }                   // CT
    const AUMIDIOutputCallbackStruct& midiOutputCallback() const { return midiOutput_; }  // CT
    Float64 initializedSampleRate() const { return sampleRate_; }                // CT

private:
    // The steps of the property sets, shared with the restore.                  // CT
    OSStatus takeAudioData(const void* data, UInt32 bytes);
    OSStatus takeReverseAudioData(UInt32 bytes);
    OSStatus takeLoopBounds(SampleStore::LoopBounds bounds);
    OSStatus getCocoaUI(void* outData);

    std::array<TestNote, kNumberOfVoices> voices_;
    AUMIDIOutputCallbackStruct midiOutput_{};
    Float64 sampleRate_ = 0.0;
    SampleStore store_;
    std::string filePath_;  // UTF-8 bytes, at most kMaxFilePathBytes
    const SampleStore::VoiceData* applied_ = nullptr;  // render thread: what the voices hold
};

} // namespace quorvel
