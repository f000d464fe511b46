#include "QuorvelCore.h"

#include "engine/GrainEnvelopeCache.h"
#include "spectral/FrequencyShifter.h"

#include <bit>
#include <cmath>

// Building the next grain ahead of its start (PreparedGrain.h).

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool sameControls(const ModulatorControls& a, const ModulatorControls& b)
{
    return sameBits(a.depth, b.depth) && sameBits(a.smooth, b.smooth) && sameBits(a.pitch, b.pitch);
}

bool sameSettings(const SpectralSettings& a, const SpectralSettings& b)
{
    return sameBits(a.dryWet, b.dryWet) && sameBits(a.shiftBins, b.shiftBins) && sameBits(a.clip, b.clip) &&
           sameBits(a.spread, b.spread);
}

bool sameSource(const GrainSource& a, const GrainSource& b)
{
    return a.data == b.data && a.dataFrames == b.dataFrames && a.loopStart == b.loopStart &&
           a.loopStop == b.loopStop && a.loopLength == b.loopLength && a.fade == b.fade && sameBits(a.x0, b.x0) &&
           sameBits(a.rate, b.rate) && a.envelope == b.envelope;
}

} // namespace

void QuorvelCore::setPreparationPhase(float fraction)
{
    preparationPhase_ = std::isfinite(fraction) ? std::fmin(std::fmax(fraction, 0.0f), 1.0f) : 0.5f;
}

SpectralSettings QuorvelCore::spectralSettings() const
{
    return {shifter_->dryWet(), shifter_->shiftBins(), shifter_->spectralClip(), shifter_->phaseRandomization()};
}

// Called when a grain has started: the one after it is built ahead when it will have
// to be built whole and nothing but the controls can change what it reads.
void QuorvelCore::prepareNextGrain()
{
    dropPreparedGrain();
    const std::uint32_t n = grainLength_;
    if (finished_ || n == 0)
        return;
    // The phase it starts from is only known once every grain before it is through.
    for (std::uint32_t i = 0; i < pendingCount_; ++i)
        if (pending_[i].chained < pending_[i].length)
            return;
    const bool phaseMoves = static_cast<float>(modPitch_ / sampleRate_) != 0.0f ||
                            static_cast<double>(modPhase_) > kTwoPi;
    const bool spectral = dryWet_ > 0.0f;
    if (!spectral && !(modDepth_ != 0.0f && phaseMoves && grainReverse_))
        return;   // it will be worked off as the output reaches it
    if (spectral && shifter_->phaseRandomization() > 0.0f)
        return;   // its spread draws from the stream, which must happen in render order
    const GrainSource source = sourceAt(grainStartFor(readPosition_));
    if (!loopActive_ && source.reachesPastStop(n))
        return;

    PreparedGrain& p = prepared_;
    p.source = source;
    p.plain = source.readsPlainData(n);
    p.length = n;
    p.controls = modulatorControls();
    p.spectral = spectral;
    p.settings = spectralSettings();
    p.startPhase = modPhase_;
    if (envelopeSlot_ != GrainEnvelopeCache::kNoSlot) {
        envelopes_->retain(envelopeSlot_);
        p.envelopeSlot = envelopeSlot_;
    }
    p.buildAt = static_cast<std::int64_t>(static_cast<double>(nextGrainOffset_) * preparationPhase_);
    p.built = false;
    p.active = true;
}

void QuorvelCore::buildPreparedGrain()
{
    PreparedGrain& p = prepared_;
    // The effect's settings are the one input read as it stands.
    if (p.spectral && !sameSettings(p.settings, spectralSettings())) {
        dropPreparedGrain();
        return;
    }
    float phase = p.startPhase;
    buildWhole(p.buffer, p.source, p.length, p.plain, p.controls, phase);
    p.endPhase = phase;
    if (p.spectral)
        shifter_->process(p.source.envelope, p.buffer, p.length);
    p.built = true;
}

// Takes the grain built ahead for `g` (already described) when everything it was built
// from still holds; answers whether it did.
bool QuorvelCore::takePreparedGrain(PendingGrain& g)
{
    PreparedGrain& p = prepared_;
    const bool spectral = dryWet_ > 0.0f;
    const bool holds = p.active && sameSource(p.source, g.source) && p.length == g.length &&
                       sameControls(p.controls, modulatorControls()) && p.spectral == spectral &&
                       sameSettings(p.settings, spectralSettings()) && sameBits(p.startPhase, modPhase_);
    if (!holds) {
        dropPreparedGrain();
        return false;
    }
    if (!p.built)
        buildPreparedGrain();
    if (!p.active)
        return false;
    std::swap(g.buffer, p.buffer);
    g.filled = g.length;
    modPhase_ = p.endPhase;
    ++preparedTaken_;
    dropPreparedGrain();
    return true;
}

void QuorvelCore::dropPreparedGrain()
{
    envelopes_->release(prepared_.envelopeSlot);
    prepared_.envelopeSlot = GrainEnvelopeCache::kNoSlot;
    prepared_.active = false;
    prepared_.built = false;
}

} // namespace quorvel
