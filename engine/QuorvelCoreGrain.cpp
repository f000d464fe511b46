#include "QuorvelCore.h"

#include "engine/GrainBuildJob.h"
#include "engine/GrainEnvelopeCache.h"
#include "engine/GrainMix.h"
#include "engine/ModulatorPhase.h"
#include "random/gaussianRndGen.h"
#include "spectral/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <limits>


// Starting grains and working them off: reading, ring-modulating and adding them into
// the output ring. The hot loops of the engine live here.

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

} // namespace

GrainSource QuorvelCore::sourceAt(std::int64_t start) const
{
    GrainSource s;
    s.data = sampleData_;
    s.dataFrames = sampleFrames_;
    s.loopStart = loopStart_;
    s.loopStop = loopStop_;
    s.loopLength = loopLength_;
    s.fade = fade_.view();
    s.x0 = static_cast<float>(start);
    s.rate = playbackRate_;
    s.envelope = envelope_;
    return s;
}

// Where a grain due at `position` starts: wrapped into the loop, and kept on the data.
std::int64_t QuorvelCore::grainStartFor(std::int64_t position) const
{
    std::int64_t p = position;
    if (p > static_cast<std::int64_t>(loopStop_ - 1u))
        p = ((p % loopStop_) % loopLength_) + loopStart_;
    if (p < 0)
        p = 0;
    else if (p > static_cast<std::int64_t>(sampleFrames_) - 1)
        p = loopStart_;
    return p;
}

void QuorvelCore::startGrain(float gain)
{
    const std::int64_t p = grainStartFor(readPosition_);
    readPosition_ = p;

    const std::uint32_t n = grainLength_;
    const GrainSource source = sourceAt(p);
    if (!loopActive_ && source.reachesPastStop(n))
        finished_ = true;

    // With the modulator's frequency at 0 only a phase beyond a turn moves, so the
    // grains under way must have brought it to where it stands.
    const bool pitchMoves = static_cast<float>(modPitch_ / sampleRate_) != 0.0f;
    if (!pitchMoves)
        settleChains();
    const bool phaseMoves = pitchMoves || static_cast<double>(modPhase_) > kTwoPi;
    // Grains without the spectral effect are read, modulated and added as the output
    // reaches them (reversed ones from their last frame on); their phase recursion
    // runs ahead of them. A grain with the spectral effect, and a reversed one whose
    // modulation needs the phase of every frame, is built whole now, from the phase
    // the grains before it leave.
    const bool perFrame = modDepth_ != 0.0f && phaseMoves;
    const bool deferred = n > 0 && !(dryWet_ > 0.0f) && !(perFrame && grainReverse_);
    if (!deferred ? (phaseMoves || modDepth_ != 0.0f) : (modDepth_ != 0.0f && !phaseMoves))
        settleChains();

    PendingGrain* g = nullptr;
    bool built = false;   // ahead of its start, spectral effect included
    bool planned = false; // with the piece's grains
    if (n > 0) {
        g = &newPendingGrain();
        g->source = source;
        g->plain = source.readsPlainData(n);
        g->length = n;
        g->gain = gain;
        g->reversed = grainReverse_;
        g->ringStart = ringWrite_;
        g->startOffset = nextGrainOffset_;
        g->filled = 0;
        g->filledBack = n;
        g->mixed = 0;
        g->chained = n;
        g->modulated = 0;
        g->modulation = PendingGrain::Modulation::none;
        g->envelopeSlot = GrainEnvelopeCache::kNoSlot;
        if (deferred) {
            if (phaseMoves) {
                const float q = std::sqrt(static_cast<float>(std::min(1.0, static_cast<double>(modSmooth_) + 0.001)));
                g->q = static_cast<double>(q);
                g->omega = static_cast<double>(modPitch_ / sampleRate_) * kTwoPi;
                g->steady = g->q * g->omega;
                g->follow = (1.0 - g->q) * kTwoPi;
                g->chained = 0;
            }
            if (modDepth_ != 0.0f) {
                g->depth = modDepth_;
                g->dry = 1.0f - modDepth_;
                g->modulation = perFrame ? PendingGrain::Modulation::perFrame : PendingGrain::Modulation::fixedSine;
                if (!perFrame)
                    g->sine = std::sin(modPhase_);
            }
            if (envelopeSlot_ != GrainEnvelopeCache::kNoSlot) {
                envelopes_->retain(envelopeSlot_);
                g->envelopeSlot = envelopeSlot_;
            }
        } else if (planning_ && plannable()) {
            // Taken if built ahead already; otherwise built with the piece's grains.
            built = !pieceOpen_ && takePreparedGrain(*g, false);
            if (!built)
                addPieceGrain(*g);
            planned = !built;
            built = true;
        } else {
            if (pieceOpen_)
                finishPieceGrains();
            built = takePreparedGrain(*g);
            if (!built)
                buildGrain(*g);
        }
    }

    readPosition_ = nextStart(p);
    if (planned)
        drawForPieceGrain(n);
    if (dryWet_ > 0.0f && !built)
        shifter_->process(envelope_, g != nullptr ? g->buffer : grainBuffers_, n);
    if (built)
        skipTakenGrainDraws();

    nextGrainOffset_ += grainInterval_;
    // Kept reduced modulo the ring, because an interval can be longer than the ring
    // itself: density and speed at their lowest in plain mode give 230080 frames at
    // 44.1 kHz against a ring of 132300.
    ringWrite_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ringWrite_) + grainInterval_) %
                                            ringSize_);
    // With the piece's grains still to be built, the phase the next one starts from is
    // not known yet: it is described once they are.
    if (!pieceOpen_)
        prepareNextGrain();
}

// The whole grain now: read, then ring-modulated from the phase as it stands.
void QuorvelCore::buildGrain(PendingGrain& g)
{
    builder_.build(g.buffer, g.source, g.length, g.plain, modulatorControls(), modPhase_);
    g.filled = g.length;
}

std::int64_t QuorvelCore::nextStart(std::int64_t start)
{
    if (rndAmount_ == 0.0f)
        return start + grainAdvance_;
    const double z = random_->generateRndSample();
    const double next = static_cast<double>(start) + static_cast<double>(grainAdvance_) +
                        static_cast<double>(rndAmount_) * static_cast<double>(loopStop_ - loopStart_) *
                            z * 0.08;
    // A non-finite scatter or a position outside 64 bits restarts at the beginning.
    if (!(next > -9223372036854775808.0 && next < 9223372036854775808.0))
        return 0;
    return static_cast<std::int64_t>(next);
}

// --- Grains under way ---------------------------------------------------------------

PendingGrain& QuorvelCore::newPendingGrain()
{
    if (pendingCount_ == kMaxPendingGrains) {
        // The oldest is one of the piece's grains, not built yet: all of them are
        // built now.
        if (pieceOpen_ && pieceJob_->count == pendingCount_)
            finishPieceGrains();
        finishOldestGrain();
    }
    return pending_[pendingCount_++];
}

// Every grain under way adds the frames this block hands out, oldest first, as they
// would have been added into the ring when each started: straight into the block,
// which holds what the ring held for it (from grains finished ahead of time, all
// older than these). The phase recursion keeps pace, a frame
// more per block frame than there are grains sounding, so that it is through each
// grain before the next starts (a modulated grain needs it before it sounds), and
// runs in stretches of at least kChainStretch frames, so that short blocks do not
// pay for starting it over and over.
void QuorvelCore::workOffPendingGrains(float* out, std::uint32_t frames)
{
    std::uint32_t chains = 0;
    for (std::uint32_t i = 0; i < pendingCount_; ++i) {
        PendingGrain& g = pending_[i];
        const std::int64_t due = std::clamp<std::int64_t>(std::int64_t{frames} - g.startOffset, 0, g.length);
        mixTo(g, static_cast<std::uint32_t>(due), out);
        chains += g.chained < g.length ? 1 : 0;
    }
    if (chains > 0) {
        const std::uint64_t overlap = (std::uint64_t{grainLength_} + grainInterval_ - 1) / grainInterval_;
        chainCredit_ += std::uint64_t{frames} * (std::max<std::uint64_t>(chains, overlap) + 1);
        if (chainCredit_ >= kChainStretch) {
            advanceChains(chainCredit_);
            chainCredit_ = 0;
        }
    } else {
        chainCredit_ = 0;
    }
    if (prepared_.active && !prepared_.built) {
        if (prepared_.buildAt < std::int64_t{frames})
            buildPreparedGrainNow();
        else
            prepared_.buildAt -= frames;
    }
    for (std::uint32_t i = 0; i < pendingCount_; ++i)
        pending_[i].startOffset -= frames;
    retirePendingGrains();
}

// Everything of the oldest grain at once, its frames still to come included. Being
// the oldest, it is next in the phase recursion and first into every ring frame.
void QuorvelCore::finishOldestGrain()
{
    PendingGrain& g = pending_[0];
    advanceChain(g, g.length);
    mixTo(g, g.length, nullptr);
    retirePendingGrains();
}

void QuorvelCore::fillTo(PendingGrain& g, std::uint32_t end)
{
    if (end <= g.filled)
        return;
    const std::uint32_t stop = std::min(end, g.filledBack);
    if (stop > g.filled)
        g.source.read(g.buffer, g.filled, stop, g.plain);
    g.filled = end;
    if (g.wholeRead())
        releaseGrainEnvelope(g);
}

void QuorvelCore::fillFrom(PendingGrain& g, std::uint32_t begin)
{
    if (begin >= g.filledBack)
        return;
    const std::uint32_t start = std::max(begin, g.filled);
    if (start < g.filledBack)
        g.source.read(g.buffer, start, g.filledBack, g.plain);
    g.filledBack = begin;
    if (g.wholeRead())
        releaseGrainEnvelope(g);
}

void QuorvelCore::releaseGrainEnvelope(PendingGrain& g)
{
    envelopes_->release(g.envelopeSlot);
    g.envelopeSlot = GrainEnvelopeCache::kNoSlot;
}

// Adds frames [mixed, end) of the grain: into `block` (the block being handed out,
// which they all lie in) or, without one, into the ring.
void QuorvelCore::mixTo(PendingGrain& g, std::uint32_t end, float* block)
{
    if (end <= g.mixed)
        return;
    if (g.reversed)
        fillFrom(g, g.length - end);
    else
        fillTo(g, end);
    modulateTo(g, end);
    const std::uint32_t from = g.mixed;
    const std::uint32_t count = end - from;
    g.mixed = end;
    if (block != nullptr) {
        float* into = block + (g.startOffset + std::int64_t{from});
        if (!g.reversed)
            mixGrain(into, g.buffer + from, count, g.gain);
        else
            mixGrainReversed(into, g.buffer + (g.length - 1 - from), count, g.gain);
        return;
    }
    const auto at = static_cast<std::uint32_t>((std::uint64_t{g.ringStart} + from) % ringSize_);
    const std::uint32_t first = std::min(count, ringSize_ - at);
    if (!g.reversed) {
        const float* frames = g.buffer + from;
        mixGrain(ringBuffer_ + at, frames, first, g.gain);
        if (count > first)
            mixGrain(ringBuffer_, frames + first, count - first, g.gain);
    } else {
        const float* last = g.buffer + (g.length - 1 - from);
        mixGrainReversed(ringBuffer_ + at, last, first, g.gain);
        if (count > first)
            mixGrainReversed(ringBuffer_, last - first, count - first, g.gain);
    }
    // The held span grows to cover what landed (from the read position on).
    const std::int64_t reach = g.startOffset + std::int64_t{end};
    ringHeld_ = std::max(ringHeld_, static_cast<std::uint32_t>(std::clamp<std::int64_t>(reach, 0, ringSize_)));
}

// Ring modulation of the frames the ring is about to take, in place, as a grain built
// whole is modulated: with the phase of every frame, which the recursion through them
// (and so through every older grain) applies, or with the sine of the phase the grain
// started at.
void QuorvelCore::modulateTo(PendingGrain& g, std::uint32_t end)
{
    if (g.modulation == PendingGrain::Modulation::none || end <= g.modulated)
        return;
    if (g.modulation == PendingGrain::Modulation::perFrame) {
        for (std::uint32_t i = 0; &pending_[i] != &g; ++i)
            advanceChain(pending_[i], pending_[i].length);
        advanceChain(g, end);   // modulates as it goes
    } else {
        // Frames enter the ring from the end of a reversed grain.
        const std::uint32_t begin = g.reversed ? g.length - end : g.modulated;
        const std::uint32_t stop = g.reversed ? g.length - g.modulated : end;
        float* __restrict grain = g.buffer;
        const float sine = g.sine;
        const float depth = g.depth;
        const float dry = g.dry;
        for (std::uint32_t k = begin; k < stop; ++k)
            grain[k] = sine * grain[k] * depth + dry * grain[k];
    }
    g.modulated = end;
}

void QuorvelCore::advanceChain(PendingGrain& g, std::uint32_t end)
{
    if (end <= g.chained)
        return;
    fillTo(g, end);
    const ModulatorSteps params{nullptr, g.q, g.steady, g.follow, g.omega};
    builder_.runPhase(g.buffer + g.chained, end - g.chained, params, g.modulation == PendingGrain::Modulation::perFrame,
             g.depth, g.dry, modPhase_);
    g.chained = end;
}

// Runs up to `budget` frames through the phase recursion, grain after grain.
void QuorvelCore::advanceChains(std::uint64_t budget)
{
    for (std::uint32_t i = 0; i < pendingCount_ && budget > 0; ++i) {
        PendingGrain& g = pending_[i];
        const std::uint32_t left = g.length - g.chained;
        if (left == 0)
            continue;
        const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, budget));
        advanceChain(g, g.chained + step);
        budget -= step;
    }
}

void QuorvelCore::settleChains() { advanceChains(std::numeric_limits<std::uint64_t>::max()); }

// Reads every frame the grains under way still need (only those the phase recursion
// needs, when `chainsOnly`), before what they read from goes away or changes.
void QuorvelCore::readPendingGrains(bool chainsOnly)
{
    for (std::uint32_t i = 0; i < pendingCount_; ++i) {
        PendingGrain& g = pending_[i];
        if (!chainsOnly || g.chained < g.length)
            fillTo(g, g.length);
    }
}

void QuorvelCore::dropPendingGrains()
{
    for (std::uint32_t i = 0; i < pendingCount_; ++i)
        releaseGrainEnvelope(pending_[i]);
    pendingCount_ = 0;
    chainCredit_ = 0;
}

// Lets go of the grains that are done, keeping the others in order. Their buffers
// move to the free end.
void QuorvelCore::retirePendingGrains()
{
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < pendingCount_; ++i) {
        if (pending_[i].done()) {
            releaseGrainEnvelope(pending_[i]);
            continue;
        }
        if (kept != i)
            std::swap(pending_[kept], pending_[i]);
        ++kept;
    }
    pendingCount_ = kept;
}

bool QuorvelCore::holdsPendingEnvelopes() const
{
    for (std::uint32_t i = 0; i < pendingCount_; ++i)
        if (pending_[i].envelopeSlot != GrainEnvelopeCache::kNoSlot)
            return true;
    return false;
}

float QuorvelCore::modPhase()
{
    settleChains();
    return modPhase_;
}

} // namespace quorvel
