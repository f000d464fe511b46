#include "plugin/Quorvel.h"

#include "plugin/QuorvelParameters.h"
#include "plugin/ControlMapping.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

Quorvel::Quorvel(AudioComponentInstance instance) : AUMonotimbralInstrumentBase(instance, 0, 1, 16, 1)
{
    CreateElements();
    Globals().UseIndexedParameters(UInt32(kNumberOfParameters));
    for (const ParameterSpec& p : kParameters)
        Globals().SetParameter(p.id, p.constructionValue);
}

Quorvel::~Quorvel() = default;

OSStatus Quorvel::Initialize()
{
    AUIOElement* output = GetOutput(0);
    if (output == nullptr)
        return kAudioUnitErr_InvalidElement;
    sampleRate_ = output->GetStreamFormat().mSampleRate;

    const UInt32 maxFrames = GetMaxFramesPerSlice();
    // The engines let go of the old cache before it goes; every voice gets engines
    // for the new rate, all of them on the one stream and the one cache.
    for (TestNote& v : voices_)
        v.releaseEngines();
    const auto rate = static_cast<float>(sampleRate_);
    {
        std::lock_guard<std::mutex> lock(envelopesMutex_);
        envelopes_ = std::make_unique<GrainEnvelopeCache>(QuorvelCore::grainCapacityFor(rate), kEnvelopeSlots);
        envelopesRate_ = rate;
    }
    prepareEnvelope();
    QuorvelCore::allocateSpectralWorkspace(spectral_, rate);
    for (UInt32 i = 0; i < kNumberOfVoices; ++i) {
        TestNote& v = voices_[i];
        v.setSampleRate(sampleRate_, random_, *envelopes_, spectral_);
        v.spreadPreparation(i, kNumberOfVoices);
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

void Quorvel::prepareEnvelope()
{
    prepareEnvelope(Globals().GetParameter(kParam_GrainSize), Globals().GetParameter(kParam_EnvelopeType));
}

void Quorvel::prepareEnvelope(AudioUnitParameterValue grainSize, AudioUnitParameterValue envelopeType)
{
    // A set racing a re-initialisation leaves the envelope to the new engines.
    std::unique_lock<std::mutex> lock(envelopesMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !envelopes_)
        return;
    ParameterValues values;
    for (std::size_t id = 0; id < kNumberOfParameters; ++id)
        values[id] = Globals().GetParameter(AudioUnitParameterID(id));
    values[kParam_GrainSize] = grainSize;
    values[kParam_EnvelopeType] = envelopeType;
    const VoiceControls controls = mapControls(values, envelopesRate_);
    envelopes_->prepare(controls.grainLength, controls.engine.eType);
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
    // The envelope is built before the value is stored: a render on another thread that
    // sees the new value finds its envelope ready. A set made inside a render (a
    // scheduled change) leaves the build to the engines, which make it once for all of
    // them.
    if (scope == kAudioUnitScope_Global && element == 0 && (id == kParam_GrainSize || id == kParam_EnvelopeType) &&
        !InsideRenderOnThisThread()) {
        AudioUnitParameterValue limited = value;
        if (LimitParameterValue(scope, id, limited))
            prepareEnvelope(id == kParam_GrainSize ? limited : Globals().GetParameter(kParam_GrainSize),
                            id == kParam_EnvelopeType ? limited : Globals().GetParameter(kParam_EnvelopeType));
    }
    return AUMonotimbralInstrumentBase::SetParameter(id, scope, element, value, bufferOffset);
}

OSStatus Quorvel::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    // Taken once per slice: arrays set on the control thread reach every voice here.
    // The ones they replace stay alive while the voices take the new ones (grains
    // under way read what they still need of them), and no longer.
    const SampleStore::VoiceData* data = store_.takeForRender();
    if (data != nullptr && data != applied_) {
        for (TestNote& v : voices_)
            v.setVoiceData(*data);
        applied_ = data;
    }
    store_.releaseReplaced();
    AUMonotimbralInstrumentBase::Render(ioActionFlags, timeStamp, frames);
    return noErr;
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
