/*
 * Plays one note through two engines, one per channel, which render into private arrays that are
 * scaled by pressure and then mixed into the host's bus by the envelope. The engines must exist
 * before the pool, the draw plan or the preparation phase are handed over, since those setters
 * skip a missing engine and keep nothing for later. In a slice, setVoiceData comes first,
 * beginPiece may follow, and Render comes last; sliceBegun_ tells Render whether slice_ is already
 * filled. pressureFactor_ carries over between slices, so each ramp starts where the last one
 * ended.
 */
#include "plugin/TestNote.h"

#include "plugin/MpeZone.h"
#include "plugin/QuorvelParameters.h"
#include "platform/au/AUInstrumentBase.h"
#include "plugin/VoiceMapping.h"

#include <algorithm>

namespace quorvel {

TestNote::~TestNote() = default;

void TestNote::setSampleRate(double rate, RandomStream& random, GrainEnvelopeCache& envelopes,
                             SpectralWorkspace& spectral)
{
    sampleRate_ = rate;
    // Plain assignment would build each new engine while its old one still lived; releasing first
    // means the two generations never hold memory together. The new engines start without pool,
    // draw plan, phase or sample data, so these have to be given again.
    releaseEngines();
    engineLeft_ = std::make_unique<QuorvelCore>(static_cast<float>(rate), random, envelopes, spectral);
    engineRight_ = std::make_unique<QuorvelCore>(static_cast<float>(rate), random, envelopes, spectral);
}

void TestNote::spreadPreparation(std::uint32_t index, std::uint32_t count)
{
    // The voices of a chord start their grains together; each engine builds its next
    // one at a different moment, so that no slice builds them all.
    const float engines = 2.0f * static_cast<float>(std::max<std::uint32_t>(1, count));
    // Voice 1 of 4 gives 8 engines: left gets 2.5 / 8 = 0.3125 and right 3.5 / 8 = 0.4375. The
    // phases stay between 0 and 1 as long as index is below count.
    if (engineLeft_)
        engineLeft_->setPreparationPhase((2.0f * static_cast<float>(index) + 0.5f) / engines);
    if (engineRight_)
        engineRight_->setPreparationPhase((2.0f * static_cast<float>(index) + 1.5f) / engines);
}

void TestNote::setBuildPool(GrainBuildPool* pool)
{
    if (engineLeft_)
        engineLeft_->setBuildPool(pool);
    if (engineRight_)
        engineRight_->setBuildPool(pool);
}

void TestNote::setRandomDrawPlan(const RandomDrawPlan* plan)
{
    if (engineLeft_)
        engineLeft_->setRandomDrawPlan(plan);
    if (engineRight_)
        engineRight_->setRandomDrawPlan(plan);
}

void TestNote::releaseEngines()
{
    engineLeft_.reset();
    engineRight_.reset();
}

void TestNote::allocateRenderBuffers(std::uint32_t maxFrames)
{
    // Sized from the host's longest slice as well, so a long slice renders in one go.
    const std::size_t frames = std::max<std::size_t>(std::size_t(kBufferFrames) * kChannelCount, maxFrames);
    // A longest slice of 512 frames still gives 4096 per array, one of 8192 gives 8192. Assigning
    // may reallocate, so this must not run while a slice renders. Until it has run the arrays are
    // empty, and Render leaves the bus untouched.
    renderLeft_.assign(frames, 0.0f);
    renderRight_.assign(frames, 0.0f);
}

void TestNote::setVoiceData(const SampleStore::VoiceData& data)
{
    hasData_ = data.hasData && data.channels != nullptr;
    sampleCount_ = data.sampleCount;
    // The clamped bounds, not the host's: a loop of 200 to 5000 over 1000 frames becomes 200 to
    // 1000. setUpSlice hands them to the engines, so the data must be set before the slice is.
    loopStart_ = data.playStart();
    loopStop_ = data.playStop();
    // A voice without data hands its engines nothing, so they can never read arrays
    // that do not exist.
    playingLeft_ = hasData_ ? data.left() : nullptr;
    playingRight_ = hasData_ ? data.right() : nullptr;
    playingFrames_ = hasData_ ? data.frames() : 0;
    // Runs without data too: the engines then get null and 0, which replaces pointers into arrays
    // the store may be about to free.
    if (engineLeft_ && engineRight_) {
        engineLeft_->setAudioData(playingLeft_, playingFrames_);
        engineRight_->setAudioData(playingRight_, playingFrames_);
    }
}

bool TestNote::Attack(const MusicDeviceNoteParams& params)
{
    notePitch_ = params.mPitch;
    // A note starts at the pressure its channel already holds, without a ramp to it.
    expression_ = currentExpression();
    // Must follow the line that sets expression_, which pressureFactor reads. Render ramps from
    // this value, so the first slice starts at the held pressure.
    pressureFactor_ = pressureFactor(voice::velocityByte(params.mVelocity));
    controlsPending_ = true;
    return true;
}

NoteExpression TestNote::currentExpression() const
{
    const SynthGroupElement* group = GetGroup();
    NoteExpression e;
    if (group == nullptr)
        return e;
    // Poly pressure exists for keys 0 to 127 only; a note ID beyond that becomes -1 and takes no
    // key pressure.
    const int key = GetNoteID() < 128 ? int(GetNoteID()) : -1;
    const SynthGroupElement* manager = group->GetInstrument().GetGroup(MpeZone::kManagerChannel);
    // Without a zone, a manager group or a channel number of 0 to 15, the note falls back to its
    // own group's bend and key pressure.
    if (zone_ == nullptr || manager == nullptr || group->GetIndex() > 15) {
        e.bend = PitchBend();
        if (key >= 0)
            e.pressure = Float32(group->GetMIDIControls().GetPolyPressure(UInt8(key)));
        return e;
    }
    return zone_->expressionOf(UInt8(group->GetIndex()), key, group->GetMIDIControls(), manager->GetMIDIControls());
}

float TestNote::pressureFactor(std::uint8_t velocity) const
{
    // Pressure can only raise the level: velocity 80 with pressure 100 gives 1.25, with pressure
    // 60 it gives 1. Velocity 0 is caught first because it would be the divisor.
    if (velocity == 0 || expression_.pressure <= Float32(velocity))
        return 1.0f;
    return expression_.pressure / Float32(velocity);
}

void TestNote::applyPressure(std::uint32_t done, std::uint32_t n, std::uint32_t frames, float from, float to)
{
    if (from == 1.0f && to == 1.0f)
        return;
    // A linear move over the slice, so a new pressure never clicks.
    const float step = (to - from) / static_cast<float>(frames);
    // Counting from done keeps one ramp running across the parts of a long slice. From 1 to 2 over
    // 4 frames the factors are 1.25, 1.5, 1.75 and 2, so the last frame lands on the target.
    for (std::uint32_t i = 0; i < n; ++i) {
        const float k = from + step * static_cast<float>(done + i + 1);
        renderLeft_[i] *= k;
        renderRight_[i] *= k;
    }
}

void TestNote::Release(UInt32 frame) { SynthNote::Release(frame); }

void TestNote::FastRelease(UInt32 frame) { SynthNote::FastRelease(frame); }

void TestNote::Kill(UInt32 frame)
{
    SynthNote::Kill(frame);
    resetEngines();
}

void TestNote::resetEngines()
{
    if (engineLeft_)
        engineLeft_->reset();
    if (engineRight_)
        engineRight_->reset();
}

ParameterValues TestNote::readParameters() const
{
    ParameterValues values;
    GetGlobalParameters(values.data(), static_cast<UInt32>(values.size()));
    // Overrides the two parameters so that the engines' controls match the envelope actually in
    // use, even if the host has moved them since.
    if (envelopeValues_ != nullptr) {
        values[kParam_GrainSize] = envelopeValues_->grainSize;
        values[kParam_EnvelopeType] = envelopeValues_->envelopeType;
    }
    return values;
}

bool TestNote::rendersInto(AudioBufferList** outputBusses, UInt32 busCount) const
{
    // Repeats the conditions under which Render returns early, so that beginPiece never starts a
    // piece that Render would not collect.
    if (busCount == 0 || outputBusses == nullptr || outputBusses[0] == nullptr)
        return false;
    if (outputBusses[0]->mNumberBuffers > 2)
        return false;
    return hasData_ && engineLeft_ && engineRight_ && !renderLeft_.empty();
}

// The slice's controls, handed to both engines.
void TestNote::setUpSlice()
{
    controlsPending_ = false;
    const std::uint8_t velocity = voice::velocityByte(Velocity());
    // The note's slide moves one parameter for this note only.
    expression_ = currentExpression();
    ParameterValues values = readParameters();
    // A slide parameter outside the array moves nothing. The change is made before mapControls, so
    // it passes through the same mapping as the parameter itself.
    if (expression_.slideParameter < values.size())
        values[expression_.slideParameter] = expression_.adjust(expression_.slideParameter, values[expression_.slideParameter]);
    const VoiceControls controls = mapControls(values, SampleRate());
    slice_.gain = voice::noteGain(controls.volume, velocity);
    // The note's own part of the controls; both engines play the same.
    const float tuning = TuningA();
    const float bend = expression_.bend;
    EngineControls engine = controls.engine;
    engine.pitch = static_cast<float>(voice::transposedFrequency(tuning, controls.pitchSemitones, bend, notePitch_));
    engine.modPitch = static_cast<float>(voice::transposedFrequency(tuning, controls.smearSemitones, bend, notePitch_));
    engine.loopStart = loopStart_;
    engine.loopStop = loopStop_;
    engineLeft_->setControls(engine);
    engineRight_->setControls(engine);
    // Only the target is stored here; pressureFactor_ keeps the old factor until Render has played
    // the ramp.
    slice_.pressureTo = pressureFactor(velocity);
    slice_.attackFrames = controls.attackFrames;
    slice_.releaseFrames = controls.releaseFrames;
}

void TestNote::beginPiece(UInt32 frames, AudioBufferList** outputBusses, UInt32 busCount)
{
    sliceBegun_ = false;
    if (!rendersInto(outputBusses, busCount))
        return;
    setUpSlice();
    sliceBegun_ = true;
    // A slice longer than the arrays renders in parts, the way it always has.
    if (frames <= renderLeft_.size()) {
        // The engines are told of a piece only if Render will ask for it in a single call of the
        // same length. The controls are set either way.
        engineLeft_->beginPiece(frames);
        engineRight_->beginPiece(frames);
    }
}

OSStatus TestNote::Render(UInt64 absoluteSampleFrame, UInt32 frames, AudioBufferList** outputBusses, UInt32 busCount)
{
    renderedFrom_ = absoluteSampleFrame;
    // The flag is used up before the early returns, so a set-up never serves a later slice.
    const bool begun = sliceBegun_;
    sliceBegun_ = false;
    if (busCount == 0 || outputBusses == nullptr || outputBusses[0] == nullptr)
        return noErr;
    AudioBufferList& bus = *outputBusses[0];
    if (bus.mNumberBuffers > 2)
        return -1;
    float* left = bus.mNumberBuffers >= 1 ? static_cast<float*>(bus.mBuffers[0].mData) : nullptr;
    float* right = bus.mNumberBuffers == 2 ? static_cast<float*>((bus.mBuffers + 1)->mData) : nullptr;
    if (!hasData_ || !engineLeft_ || !engineRight_ || renderLeft_.empty())
        return noErr;

    if (!begun)
        setUpSlice();
    const float gain = slice_.gain;
    const float pressureFrom = pressureFactor_;
    const float pressureTo = slice_.pressureTo;

    const UInt32 state = GetState();
    const double attackFrames = slice_.attackFrames;
    const double releaseFrames = slice_.releaseFrames;
    const auto capacity = std::uint32_t(renderLeft_.size());
    std::uint32_t end = NoteEnvelope::kNoEnd;
    std::uint32_t done = 0;
    // The arrays hold the host's longest slice; anything longer goes in parts.
    do {
        // With arrays of 4096, a slice of 10000 frames goes in parts of 4096, 4096 and 1808.
        const std::uint32_t n = std::min(frames - done, capacity);
        engineLeft_->render(renderLeft_.data(), n);
        engineRight_->render(renderRight_.data(), n);
        applyPressure(done, n, frames, pressureFrom, pressureTo);
        float* l = left != nullptr ? left + done : nullptr;
        float* r = right != nullptr ? right + done : nullptr;
        std::uint32_t partEnd = NoteEnvelope::kNoEnd;
        if (state < kNumberOfActiveNoteStates)
            envelope_.mixAttack(l, r, renderLeft_.data(), renderRight_.data(), n, gain, attackFrames);
        else if (state == kNoteState_Released)
            partEnd = envelope_.mixRelease(l, r, renderLeft_.data(), renderRight_.data(), n, gain, releaseFrames);
        else if (state == kNoteState_FastReleased)
            partEnd = envelope_.mixFastRelease(l, r, renderLeft_.data(), renderRight_.data(), n, gain);
        // partEnd counts from the start of its part: 100 in the second part of 4096 becomes frame
        // 4196 of the slice. Only the first end counts.
        if (end == NoteEnvelope::kNoEnd && partEnd != NoteEnvelope::kNoEnd)
            end = done + partEnd;
        done += n;
    } while (done < frames);
    // An empty slice played no ramp, so the next one still has to start from the old factor.
    if (frames > 0)
        pressureFactor_ = pressureTo;

    if (end != NoteEnvelope::kNoEnd) {
        // Engines and envelope are put back to their start before NoteEnded reports the end, so
        // the voice is ready for another note.
        resetEngines();
        envelope_.restartAttack();
        NoteEnded(end);
    }
    return noErr;
}

} // namespace quorvel
