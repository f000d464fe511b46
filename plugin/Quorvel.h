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
// Grain envelopes are built by the instance's envelope builder (EnvelopeBuilder.h), never
// by a parameter set nor, while the host plays live, by a render: a change of Grain
// Size or Envelope Type is heard from the first slice after its envelope is ready,
// a few milliseconds later, and until then the voices play the last one ready. While
// the host has the offline-render property set, the next slice waits for the envelope
// instead, so a render without a deadline plays every change from the next slice on.
//
// Diagnostic lines go to standard output, one per audio-data, reverse-data and
// loop-bounds set and per saved state.

#include "engine/GrainBuildPool.h"
#include "engine/GrainEnvelopeCache.h"
#include "plugin/EnvelopeBuilder.h"
#include "plugin/GrainDisplayChannel.h"
#include "plugin/MpeZone.h"
#include "plugin/QuorvelProperties.h"
#include "plugin/SampleStore.h"
#include "plugin/TestNote.h"
#include "platform/au/AUMonotimbralInstrumentBase.h"
#include "plugin/InstanceDrawPlan.h"
#include "random/RandomStream.h"
#include "spectral/SpectralWorkspace.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

class Quorvel : public AUMonotimbralInstrumentBase {
public:
    static constexpr UInt32 kNumberOfVoices = 8;
    static constexpr UInt32 kMaxSoundingVoices = 6;
    // Each engine pins at most QuorvelCore::kPinnedEnvelopes envelopes (the two
    // engines of a voice always play the same ones), the render thread pins the one
    // the slice plays and the builder the one it published last; one more may be in
    // the making by the builder and one by an engine: with more slots than all of
    // that a build always finds a free one.
    static constexpr UInt32 kEnvelopeSlots = kNumberOfVoices * QuorvelCore::kPinnedEnvelopes + 4;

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
    // With the workers on, begins every note's piece before any renders.        // RT
    void WillRenderNotes(UInt32 frames, AudioBufferList** busses, UInt32 busCount) override;

    // The voices mix into one or two channels: a wider output is refused when it is
    // set, rather than taken and then rendered as silence. // CT
    bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format) override;

    // The framework's controller handling, then MPE: the zone follows its
    // configuration and bend-range messages and the slide, and the manager channel's
    // pedals and note-ending messages reach every member channel.               // RT
    OSStatus HandleControlChange(UInt8 channel, UInt8 controller, UInt8 value, UInt32 offsetSampleFrame) override;

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& outInfo) override;  // CT
    // Every parameter of the table is kept within its range: larger and smaller
    // values (infinities too) are taken at the nearer end, NaN is refused.   // CT RT
    bool LimitParameterValue(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterValue& value) override;
    // Stores the value; a changed Grain Size or Envelope Type asks the envelope builder
    // for its envelope. Wait-free from any thread.                             // CT RT
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;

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
    // The envelopes the engines share; null before the first initialisation.    // CT RT
    const GrainEnvelopeCache* envelopes() const { return envelopes_.get(); }
    const MpeZone& mpeZone() const { return mpe_; }                              // CT RT
    EnvelopeBuilder& envelopeBuilder() { return envelopeBuilder_; }             // CT RT
    // The Grain Size and Envelope Type values whose envelope the voices play in the
    // slice being rendered (or the last one).                                  // RT
    const EnvelopeBuilder::Pair& sliceEnvelope() const { return sliceEnvelope_; }
    // The workers building grains ahead; null before the first initialisation. // CT
    GrainBuildPool* buildPool() { return pool_.get(); }

    // Worker threads made when none is asked for: a small pool beside the host's
    // own threads, min(2, cores − 1).                                           // CT
    static UInt32 defaultRenderWorkers();
    // The count of workers (cut to GrainBuildPool::kMaxWorkers). While initialised
    // the pool's threads are stopped and started anew while the render goes on;
    // 0 stops the workers' part at once.                                       // CT
    void setRenderWorkers(UInt32 count);
    // Offline: a grain a worker is building when it is due is waited for.      // CT
    void setWaitForWorkers(bool on);

private:
    // The grains sounding at the end of the slice, for an editor that asked. // RT
    void publishGrainDisplay(UInt32 frames);

    // The steps of the property sets, shared with the restore.                  // CT
    OSStatus takeAudioData(const void* data, UInt32 bytes);
    OSStatus takeReverseAudioData(UInt32 bytes);
    OSStatus takeLoopBounds(SampleStore::LoopBounds bounds);
    OSStatus getCocoaUI(void* outData);
    // The MPE switch and the slide's parameter as properties.                   // CT
    OSStatus getMpeProperty(AudioUnitPropertyID id, void* outData) const;
    OSStatus setMpeProperty(AudioUnitPropertyID id, const void* inData, UInt32 inDataSize);
    // The envelope the voices play this slice: the last one built or, offline, the
    // one the values ask for as the slice starts.                                // RT
    void takeSliceEnvelope();
    // The envelope builder's view of the parameters.                            // builder
    static EnvelopeBuilder::Pair readEnvelopeValues(void* self);

    // Every engine of the instance draws from this one stream, in render order, plays
    // envelopes from this one cache and runs the spectral effect in this one
    // workspace (the voices render one after another); all outlive the engines.
    RandomStream random_;
    InstanceDrawPlan drawPlan_{*this};   // where the stream will be at a grain start
    std::unique_ptr<GrainEnvelopeCache> envelopes_;
    SpectralWorkspace spectral_;
    std::mutex envelopesMutex_;   // control threads: the cache is replaced or read out
    EnvelopeBuilder envelopeBuilder_;  // stops before the cache goes
    // Render thread: the values the voices play this slice, the cache slot that keeps
    // their envelope, and the build it came from.
    EnvelopeBuilder::Pair sliceEnvelope_;
    int sliceSlot_ = GrainEnvelopeCache::kNoSlot;
    std::uint32_t sliceBuild_ = 0;
    // Made at initialisation for the output rate; outlives the engines, which hand
    // it the grains they build ahead.
    std::unique_ptr<GrainBuildPool> pool_;
    UInt32 renderWorkers_ = defaultRenderWorkers();
    bool waitForWorkers_ = false;
    // Arrays the voices let go of while a worker may still read them (a grain it
    // was building when they were replaced) are released once it is through: the
    // pool's start count when they were replaced, or 0.
    std::uint64_t replacedAtStart_ = 0;
    std::array<TestNote, kNumberOfVoices> voices_;
    AUMIDIOutputCallbackStruct midiOutput_{};
    Float64 sampleRate_ = 0.0;
    SampleStore store_;
    MpeZone mpe_;
    std::string filePath_;  // UTF-8 bytes, at most kMaxFilePathBytes
    // filePath_ names a sample a restored state asked for that did not load; it is
    // read back and saved like a loaded one, so it is not lost for good.
    bool sampleMissing_ = false;
    const SampleStore::VoiceData* applied_ = nullptr;  // render thread: what the voices hold
    GrainDisplayChannel grainDisplay_;
};

} // namespace quorvel
