#include "plugin/Quorvel.h"

#include "plugin/QuorvelParameters.h"
#include "plugin/ControlMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace quorvel {

Quorvel::Quorvel(AudioComponentInstance instance) : AUMonotimbralInstrumentBase(instance, 0, 1, 16, 1)
{
    CreateElements();
    Globals().UseIndexedParameters(UInt32(kNumberOfParameters));
    for (const ParameterSpec& p : kParameters)
        Globals().SetParameter(p.id, p.constructionValue);
}

Quorvel::~Quorvel()
{
    // The engines and workers go before the sample arrays a worker may still read.
    for (TestNote& v : voices_)
        v.releaseEngines();
    pool_.reset();
    envelopeBuilder_.stop();
    if (envelopes_)
        envelopes_->release(sliceSlot_);
}

namespace {

// QUORVEL_RENDER_WORKERS, when set to a count, overrides what hosts ask for: tests run
// every render with and without workers by it.
UInt32 workersFor(UInt32 asked)
{
    const char* forced = std::getenv("QUORVEL_RENDER_WORKERS");
    if (forced == nullptr || *forced == '\0')
        return asked;
    char* end = nullptr;
    const unsigned long count = std::strtoul(forced, &end, 10);
    return *end == '\0' ? static_cast<UInt32>(std::min<unsigned long>(count, GrainBuildPool::kMaxWorkers)) : asked;
}

} // namespace

UInt32 Quorvel::defaultRenderWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(2u, cores - 1) : 0;
}

void Quorvel::setRenderWorkers(UInt32 count)
{
    renderWorkers_ = std::min(count, GrainBuildPool::kMaxWorkers);
    if (!pool_)
        return;
    // Off at once, then the threads follow while the render goes on.
    if (renderWorkers_ == 0)
        pool_->setEnabled(false);
    pool_->setWorkerCount(workersFor(renderWorkers_));
    pool_->setEnabled(renderWorkers_ > 0 || workersFor(0) > 0);
}

void Quorvel::setWaitForWorkers(bool on)
{
    waitForWorkers_ = on;
    if (pool_)
        pool_->setRenderWaits(on);
}

OSStatus Quorvel::Initialize()
{
    AUIOElement* output = GetOutput(0);
    if (output == nullptr)
        return kAudioUnitErr_InvalidElement;
    sampleRate_ = output->GetStreamFormat().mSampleRate;

    const UInt32 maxFrames = GetMaxFramesPerSlice();
    // The engines, the builder and the slice let go of the old cache before it goes;
    // every voice gets engines for the new rate, all of them on the one stream and
    // the one cache.
    for (TestNote& v : voices_)
        v.releaseEngines();
    envelopeBuilder_.stop();
    if (envelopes_)
        envelopes_->release(sliceSlot_);
    sliceSlot_ = GrainEnvelopeCache::kNoSlot;
    const auto rate = static_cast<float>(sampleRate_);
    pool_.reset();
    pool_ = std::make_unique<GrainBuildPool>(workersFor(renderWorkers_), rate);
    pool_->setEnabled(renderWorkers_ > 0 || workersFor(0) > 0);
    pool_->setRenderWaits(waitForWorkers_);
    if (replacedAtStart_ != 0) {   // the old workers are gone
        store_.letGoKept();
        replacedAtStart_ = 0;
    }
    {
        std::lock_guard<std::mutex> lock(envelopesMutex_);
        envelopes_ = std::make_unique<GrainEnvelopeCache>(QuorvelCore::grainCapacityFor(rate), kEnvelopeSlots);
    }
    // The first envelope is built here, before any render can ask for it.
    envelopeBuilder_.start(*envelopes_, sampleRate_, &Quorvel::readEnvelopeValues, this);
    sliceBuild_ = envelopeBuilder_.built() - 1;
    takeSliceEnvelope();
    QuorvelCore::allocateSpectralWorkspace(spectral_, rate);
    for (UInt32 i = 0; i < kNumberOfVoices; ++i) {
        TestNote& v = voices_[i];
        v.setSampleRate(sampleRate_, random_, *envelopes_, spectral_);
        v.playEnvelopeOf(&sliceEnvelope_);
        v.spreadPreparation(i, kNumberOfVoices);
        v.setBuildPool(pool_.get());
        v.setRandomDrawPlan(&drawPlan_);
        v.allocateRenderBuffers(maxFrames);
        v.prepareEnvelope(sampleRate_);
        v.setExpressionSource(&mpe_);
    }
    mpe_.reset();

    if (const OSStatus status = AUMonotimbralInstrumentBase::Initialize(); status != noErr)
        return status;

    // New engines hold no sample data yet: give them what the store holds, so that a
    // voice that believes it has data always plays it.
    applied_ = store_.takeWhileIdle();
    if (applied_ != nullptr)
        for (TestNote& v : voices_)
            v.setVoiceData(*applied_);

    if (const OSStatus status = SetNotes(kNumberOfVoices, kMaxSoundingVoices, voices_.data(), sizeof(TestNote));
        status != noErr)
        return status;
    if (GetOutput(0) == nullptr)
        return kAudioUnitErr_InvalidElement;

    // An open editor reloads the named file for its display and rereads the bounds.
    PropertyChanged(kQuorvelProperty_FilePath, kAudioUnitScope_Global, 0);
    PropertyChanged(kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0);
    return noErr;
}

EnvelopeBuilder::Pair Quorvel::readEnvelopeValues(void* self)
{
    AUElement& globals = static_cast<Quorvel*>(self)->Globals();
    return {globals.GetParameter(kParam_GrainSize), globals.GetParameter(kParam_EnvelopeType)};
}

void Quorvel::takeSliceEnvelope()
{
    if (!envelopes_)
        return;
    const bool offline = IsOfflineRender();
    if (offline)
        envelopeBuilder_.waitUntilBuilt(envelopeBuilder_.requested());
    // The builder keeps what it published last pinned until it publishes the next:
    // a look-up misses only when a newer build has taken the slot meanwhile, and then
    // the newer one is there to take.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint32_t build = envelopeBuilder_.built();
        if (build == sliceBuild_)
            return;
        const EnvelopeBuilder::Pair values = envelopeBuilder_.builtPair();
        const GrainEnvelopeKey key = grainEnvelopeFor(values.grainSize, values.envelopeType, sampleRate_);
        const int slot = envelopes_->acquireHeld(key.length, key.type);
        // Offline the values are taken whatever happens: should the envelope be
        // missing after all, the engines build it in this slice.
        if (slot == GrainEnvelopeCache::kNoSlot && !offline)
            continue;
        envelopes_->release(sliceSlot_);
        sliceSlot_ = slot;
        sliceEnvelope_ = values;
        sliceBuild_ = build;
        return;
    }
}

bool Quorvel::ValidFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format)
{
    if (scope == kAudioUnitScope_Output &&
        (format.mChannelsPerFrame > TestNote::kChannelCount || !isPlayableSampleRate(format.mSampleRate)))
        return false;
    return AUMonotimbralInstrumentBase::ValidFormat(scope, element, format);
}

bool Quorvel::LimitParameterValue(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterValue& value)
{
    if (scope != kAudioUnitScope_Global || id >= kNumberOfParameters)
        return true;
    if (std::isnan(value))
        return false;
    value = std::clamp(value, kParameterMinimum, kParameterMaximum);
    return true;
}

OSStatus Quorvel::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 bufferOffset)
{
    const bool envelope =
        scope == kAudioUnitScope_Global && element == 0 && (id == kParam_GrainSize || id == kParam_EnvelopeType);
    const AudioUnitParameterValue before = envelope ? Globals().GetParameter(id) : 0.0f;
    const OSStatus status = AUMonotimbralInstrumentBase::SetParameter(id, scope, element, value, bufferOffset);
    // Hosts send unchanged values again and again; only a change wakes the builder.
    if (envelope && status == noErr && Globals().GetParameter(id) != before)
        envelopeBuilder_.request();
    return status;
}

OSStatus Quorvel::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    // Taken once per slice: arrays set on the control thread reach every voice here.
    // The ones they replace stay alive while the voices take the new ones (grains
    // under way read what they still need of them), and no longer.
    //
    // A worker may still be building a grain from the arrays replaced (the engines
    // dropped it, but never wait for it): they are kept until it is through.
    if (replacedAtStart_ != 0 && !pool_->busyWithStartsUpTo(replacedAtStart_)) {
        store_.letGoKept();
        replacedAtStart_ = 0;
    }
    const SampleStore::VoiceData* data = store_.takeForRender();
    if (data != nullptr && data != applied_) {
        for (TestNote& v : voices_)
            v.setVoiceData(*data);
        applied_ = data;
        if (pool_ && pool_->busyWithStartsUpTo(pool_->startCount())) {
            store_.keepReplaced();
            replacedAtStart_ = pool_->startCount();
        }
    }
    store_.releaseReplaced();
    // Without a deadline a grain a worker is still building is waited for.
    if (pool_)
        pool_->setRenderWaits(waitForWorkers_ || IsOfflineRender());
    takeSliceEnvelope();
    drawPlan_.beginSlice(frames, GetCallFrames(), GetSampleClock());
    AUMonotimbralInstrumentBase::Render(ioActionFlags, timeStamp, frames);
    publishGrainDisplay(frames);
    return noErr;
}

// With workers, every engine starts its grains before any renders, so that those built
// whole are built side by side while the voices render in order.
void Quorvel::WillRenderNotes(UInt32 frames, AudioBufferList** busses, UInt32 busCount)
{
    if (!pool_ || !pool_->enabled())
        return;
    ForEachNoteInRenderOrder(
        [&](SynthNote& note) { static_cast<TestNote&>(note).beginPiece(frames, busses, busCount); });
}

OSStatus Quorvel::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    outInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (scope != kAudioUnitScope_Global || id >= kNumberOfParameters)
        return kAudioUnitErr_InvalidParameter;
    const ParameterSpec& p = kParameters[id];
    // A constant string: the caller does not release it.
    FillInParameterName(outInfo, CFStringMakeConstantString(p.name), false);
    outInfo.unit = p.unit;
    outInfo.minValue = kParameterMinimum;
    outInfo.maxValue = kParameterMaximum;
    outInfo.defaultValue = p.reportedDefault;
    outInfo.flags = kParameterFlags;
    return noErr;
}

} // namespace quorvel
