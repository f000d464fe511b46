#pragma once

// The instrument's voice. It owns the two grain engines of one note (left and right
// channel), maps all 21 parameters onto them at the start of every slice
// (ControlMapping.h), lets both render, and mixes their output into the host's bus through its attack and release
// envelope, scaled by volume and velocity. Released notes end themselves when their
// level reaches zero; the framework then frees the voice.
//
// The sample data a voice plays is given by the instrument at the start of a slice
// (setVoiceData), on the render thread, so a voice never sees arrays that are being
// replaced.

#include "engine/QuorvelCore.h"
#include "plugin/ControlMapping.h"
#include "plugin/EnvelopeBuilder.h"
#include "plugin/NoteEnvelope.h"
#include "plugin/NoteExpression.h"
#include "plugin/SampleStore.h"
#include "platform/au/SynthNote.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class MpeZone;

class TestNote : public SynthNote {
public:
    // Frames per render array unless the host's slices are longer.
    static constexpr std::uint32_t kBufferFrames = 2048;
    static constexpr std::uint32_t kChannelCount = 2;

    TestNote() = default;                  // OFF: no engines, no arrays, no data
    ~TestNote() override;                  // OFF

    // New engines for the rate (single precision), drawing from the instance's random
    // stream and sharing its envelopes and spectral workspace; the old ones are
    // destroyed.                                                                 // OFF
    void setSampleRate(double rate, RandomStream& random, GrainEnvelopeCache& envelopes, SpectralWorkspace& spectral);
    // Where the instrument keeps the Grain Size and Envelope Type values whose envelope
    // the slice plays: the voice plays those instead of the parameters as they stand
    // (null: the parameters).                                                     // OFF
    void playEnvelopeOf(const EnvelopeBuilder::Pair* values) { envelopeValues_ = values; }
    // Spreads the grains its engines build ahead over the time between two grain
    // starts: voice `index` of `count` takes its own share of it.                // OFF
    void spreadPreparation(std::uint32_t index, std::uint32_t count);
    // Hands both engines the instance's workers (null: none).                  // OFF
    void setBuildPool(GrainBuildPool* pool);
    // Hands both engines what reckons the instance's stream ahead (null: none).  // OFF
    void setRandomDrawPlan(const RandomDrawPlan* plan);
    // Destroys the engines (before the cache they share is replaced).           // OFF
    void releaseEngines();
    // Render arrays for slices of up to max(4096, maxFrames) frames.                // OFF
    void allocateRenderBuffers(std::uint32_t maxFrames);
    // The 15 ms fade, the 5 ms minimum attack and the counters for the rate.        // OFF
    void prepareEnvelope(double rate) { envelope_.prepare(rate); }

    // Where the voice finds its note's MPE expression; null plays every channel as
    // without MPE.                                                                  // OFF
    void setExpressionSource(const MpeZone* zone) { zone_ = zone; }

    // Takes what the instrument's sample store describes: whether there is data, its
    // size, the loop region clamped to it, and the arrays for both engines.         // RT
    void setVoiceData(const SampleStore::VoiceData& data);

    // Sets the slice's controls on both engines and begins their piece of `frames`
    // frames (QuorvelCore::beginPiece), when the next Render will render them into
    // these busses; the instrument calls it for every note of a slice, in render
    // order, before any renders. It changes no sample.                          // RT
    void beginPiece(UInt32 frames, AudioBufferList** outputBusses, UInt32 busCount);

    // SynthNote
    OSStatus Render(UInt64 absoluteSampleFrame, UInt32 frames, AudioBufferList** outputBusses,
                    UInt32 busCount) override;                                       // RT
    bool Attack(const MusicDeviceNoteParams& params) override;                       // RT
    void Kill(UInt32 frame) override;                                                // RT
    void Release(UInt32 frame) override;                                             // RT
    void FastRelease(UInt32 frame) override;                                         // RT
    Float32 Amplitude() override { return static_cast<Float32>(envelope_.level()); } // RT

    // Read-outs for the instrument and its tests.
    bool hasData() const { return hasData_; }                                 // RT
    std::uint32_t sampleCount() const { return sampleCount_; }                // RT
    std::uint32_t loopStart() const { return loopStart_; }                    // RT
    std::uint32_t loopStop() const { return loopStop_; }                      // RT
    double sampleRate() const { return sampleRate_; }                         // RT
    float notePitch() const { return notePitch_; }                            // RT
    const NoteEnvelope& envelope() const { return envelope_; }                // RT
    // The note's expression as the last slice played it.                       // RT
    const NoteExpression& expression() const { return expression_; }
    // The arrays and length the engines were last given (null, 0 without data).     // RT
    const float* playingLeft() const { return playingLeft_; }
    const float* playingRight() const { return playingRight_; }
    std::uint32_t playingFrames() const { return playingFrames_; }            // RT
    const QuorvelCore* leftEngine() const { return engineLeft_.get(); }       // RT
    // A note has started on the voice whose controls its engines have not taken yet. // RT
    bool controlsPending() const { return controlsPending_; }
    // The first frame (the framework's sample clock) of the slice it last rendered. // RT
    UInt64 renderedFrom() const { return renderedFrom_; }
    const QuorvelCore* rightEngine() const { return engineRight_.get(); }     // RT
    // The engines' output of the last slice rendered (renderFrames() frames each). // RT
    const float* renderedLeft() const { return renderLeft_.data(); }
    const float* renderedRight() const { return renderRight_.data(); }
    std::uint32_t renderFrames() const { return std::uint32_t(renderLeft_.size()); }  // RT

private:
    // The 21 parameter values as the slice starts, Grain Size and Envelope Type
    // those of the envelope the slice plays.                                   // RT
    ParameterValues readParameters() const;
    // Whether Render plays its engines into these busses.                        // RT
    bool rendersInto(AudioBufferList** outputBusses, UInt32 busCount) const;
    // The slice's controls onto both engines; what Render needs of them into slice_. // RT
    void setUpSlice();
    void resetEngines();
    // The note's bend, pressure and slide from its channel's state now.           // RT
    NoteExpression currentExpression() const;
    // How much louder than its velocity the note's pressure asks it to sound.      // RT
    float pressureFactor(std::uint8_t velocity) const;
    // Scales the engines' output of frames [done, done + n) of a slice of `frames`
    // by the pressure factor, moving from the last slice's factor to this one's.  // RT
    void applyPressure(std::uint32_t done, std::uint32_t n, std::uint32_t frames, float from, float to);

    std::unique_ptr<QuorvelCore> engineLeft_, engineRight_;
    std::vector<float> renderLeft_, renderRight_;
    NoteEnvelope envelope_;
    double sampleRate_ = 0.0;
    bool hasData_ = false;
    std::uint32_t sampleCount_ = 0;
    std::uint32_t loopStart_ = 0;
    std::uint32_t loopStop_ = 0;
    float notePitch_ = 0.0f;
    const float* playingLeft_ = nullptr;
    const float* playingRight_ = nullptr;
    std::uint32_t playingFrames_ = 0;
    const MpeZone* zone_ = nullptr;
    NoteExpression expression_;
    float pressureFactor_ = 1.0f;  // the factor the last slice ended on
    const EnvelopeBuilder::Pair* envelopeValues_ = nullptr;
    // The slice set up (by beginPiece, or Render itself).
    struct SliceSetup {
        float gain = 0.0f;
        float pressureTo = 1.0f;
        double attackFrames = 0.0;
        double releaseFrames = 0.0;
    };
    SliceSetup slice_;
    bool sliceBegun_ = false;
    bool controlsPending_ = false;
    UInt64 renderedFrom_ = ~UInt64{0};
};

} // namespace quorvel
