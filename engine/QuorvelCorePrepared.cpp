#include "QuorvelCore.h"

#include "engine/GrainBuildJob.h"
#include "engine/GrainBuildPool.h"
#include "engine/GrainEnvelopeCache.h"
#include "random/RandomStream.h"
#include "spectral/FrequencyShifter.h"

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

// Building the next grain ahead of its start (PreparedGrain.h).

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool sameControls(const ModulatorControls& a, const ModulatorControls& b)
{
    return sameBits(a.depth, b.depth) && sameBits(a.smooth, b.smooth) && sameBits(a.pitch, b.pitch);
}

bool sameSettings(const SpectralSettings& a, const SpectralSettings& b) { return a == b; }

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

SpectralSettings QuorvelCore::spectralSettings() const { return shifter_->settings(); }

void QuorvelCore::setBuildPool(GrainBuildPool* pool)
{
    if (pool_ != nullptr) {
        pool_->withdraw(*pieceJob_);   // idle from here on
        pieceSubmitted_ = false;
        if (pieceAbandoned_) {
            pieceJob_->state.store(GrainBuildJob::kDone, std::memory_order_relaxed);
            reclaimAbandonedPiece();
        }
        pool_->withdraw(*job_);   // idle from here on
        PreparedGrain& p = prepared_;
        p.submitted = false;
        if (p.abandoned) {
            envelopes_->release(p.abandonedSlot);
            p.abandonedSlot = GrainEnvelopeCache::kNoSlot;
            p.abandoned = false;
        }
    }
    pool_ = pool;
}

// Called when a grain has started: the one after it is built ahead when it will have
// to be built whole and nothing but the controls can change what it reads.
void QuorvelCore::prepareNextGrain()
{
    // Grains described with an earlier one are still to come.
    if (prepared_.active && prepared_.taken > 0)
        return;
    dropPreparedGrain();
    const std::uint32_t n = grainLength_;
    if (finished_ || n == 0)
        return;
    // A worker still builds an abandoned grain into the buffer.
    if (prepared_.abandoned && !reclaimAbandonedJob())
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
    const GrainSource source = sourceAt(grainStartFor(readPosition_));
    if (!loopActive_ && source.reachesPastStop(n))
        return;

    PreparedGrain& p = prepared_;
    p.source = source;
    p.count = 1;
    p.taken = 0;
    p.x0[0] = source.x0;
    p.plains[0] = source.readsPlainData(n);
    p.length = n;
    p.controls = modulatorControls();
    p.spectral = spectral;
    p.settings = spectralSettings();
    p.startPhase = modPhase_;
    // Where the shared stream will be when it starts, if the controls hold; a grain
    // whose spread draws is built ahead only when that is known and its copy of the
    // stream need not move on too far.
    const std::uint64_t ahead = drawPlan_ != nullptr ? drawPlan_->wordsBeforeGrainStart(*this, nextGrainOffset_) : 0;
    p.reckoned = ahead <= kMaxWordsAhead;
    p.startPoint = stream_->drawn() + (p.reckoned ? ahead : 0);
    p.scatterWords = scatterWords();
    p.spreadWords = spectral ? shifter_->randomWordsFor(n) : 0;
    if (p.spreadWords > 0 && !p.reckoned)
        return;
    // Offline without workers there is no deadline to build ahead for, and a spread
    // grain built ahead costs the stream's words twice: it is built as it starts.
    if (p.spreadWords > 0 && pool_ != nullptr && !pool_->enabled() && pool_->renderWaits())
        return;
    // Offline the workers build the grains after it too, where nothing scatters
    // their starts, nothing draws and none of them ends the play region.
    const bool chains = pool_ != nullptr && pool_->enabled() && pool_->renderWaits() && rndAmount_ == 0.0f &&
                        p.spreadWords == 0;
    for (std::int64_t start = grainStartFor(readPosition_); chains && p.count < PreparedGrain::kMaxGrains;) {
        start = grainStartFor(start + grainAdvance_);
        const GrainSource next = sourceAt(start);
        if (!loopActive_ && next.reachesPastStop(n))
            break;
        p.x0[p.count] = next.x0;
        p.plains[p.count] = next.readsPlainData(n);
        ++p.count;
    }
    if (envelopeSlot_ != GrainEnvelopeCache::kNoSlot) {
        envelopes_->retain(envelopeSlot_);
        p.envelopeSlot = envelopeSlot_;
    }
    p.buildAt = static_cast<std::int64_t>(static_cast<double>(nextGrainOffset_) * preparationPhase_);
    p.built = false;
    p.active = true;
    p.submitted = false;
    if (pool_ != nullptr && pool_->enabled())
        submitPreparedGrain();
}

void QuorvelCore::submitPreparedGrain()
{
    const PreparedGrain& p = prepared_;
    GrainBuildJob& job = *job_;
    job.source = p.source;
    // The fade's window changes with the play region; the job reads its own copy.
    job.source.fade = p.source.fade.copiedInto(job.fadeWindow.get());
    job.count = p.count;
    for (std::uint32_t i = 0; i < p.count; ++i) {
        job.grains[i].x0 = p.x0[i];
        job.grains[i].plain = p.plains[i];
        job.grains[i].buffer = p.buffers[i];
    }
    job.length = p.length;
    job.controls = p.controls;
    job.startPhase = p.startPhase;
    job.spectral = p.spectral;
    job.settings = p.settings;
    // Its spread draws from a copy of the stream as it stands, which the worker moves
    // on to where the shared one will be after the grain's scatter.
    job.spreads = p.spreadWords > 0;
    job.grains[0].drawPoint = p.startPoint + p.scatterWords;
    if (job.spreads)
        job.stream.copyFrom(*stream_);
    prepared_.submitted = pool_->submit(job);
    // Built here instead, only the next grain is.
    if (!prepared_.submitted)
        prepared_.count = 1;
}

bool QuorvelCore::reclaimAbandonedJob()
{
    PreparedGrain& p = prepared_;
    if (!p.abandoned)
        return true;
    if (job_->state.load(std::memory_order_acquire) != GrainBuildJob::kDone)
        return false;
    job_->state.store(GrainBuildJob::kIdle, std::memory_order_relaxed);
    envelopes_->release(p.abandonedSlot);
    p.abandonedSlot = GrainEnvelopeCache::kNoSlot;
    p.abandoned = false;
    return true;
}

// At the engine's own moment to build the grain ahead: unless a worker has it.
void QuorvelCore::buildPreparedGrainNow()
{
    PreparedGrain& p = prepared_;
    if (p.submitted) {
        // Offline, slices follow each other at once: the moment comes before a worker
        // could start, and the workers build it while the render goes on.
        if (pool_->renderWaits() || !GrainBuildPool::reclaim(*job_)) {
            p.buildAt = std::numeric_limits<std::int64_t>::max();
            return;
        }
        p.submitted = false;
        p.count = 1;
    }
    buildPreparedGrain();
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
    // Its spread draws what the shared stream will give it at its start.
    if (p.spreadWords > 0) {
        aheadStream_->copyFrom(*stream_);
        if (!aheadStream_->advanceTo(p.startPoint + p.scatterWords)) {
            dropPreparedGrain();
            return;
        }
    }
    builder_.build(p.buffers[0], p.source, p.length, p.plains[0], p.controls, phase);
    p.endPhases[0] = phase;
    if (p.spectral)
        shifter_->process(p.source.envelope, p.buffers[0], p.length, *aheadStream_);
    p.built = true;
}

// Takes the grain built ahead for `g` (already described) when everything it was built
// from still holds; answers whether it did. Without `buildHere`, one not built yet is
// dropped rather than built now.
bool QuorvelCore::takePreparedGrain(PendingGrain& g, bool buildHere)
{
    PreparedGrain& p = prepared_;
    const std::uint32_t i = p.taken;
    GrainSource source = p.source;
    source.x0 = p.x0[i];
    const bool spectral = dryWet_ > 0.0f;
    // A grain whose spread draws was built from the words the stream gives here and
    // now, after the scatter's as many as it reckoned (only ever the first of them).
    const bool onTime = stream_->drawn() == p.startPoint;
    if (p.active && p.reckoned && i == 0) {
        ++drawPointsChecked_;
        drawPointsMissed_ += onTime ? 0 : 1;
    }
    const bool holds = p.active && sameSource(source, g.source) && p.length == g.length &&
                       sameControls(p.controls, modulatorControls()) && p.spectral == spectral &&
                       sameSettings(p.settings, spectralSettings()) &&
                       sameBits(i == 0 ? p.startPhase : p.endPhases[i - 1], modPhase_) &&
                       (p.spreadWords == 0 || (onTime && p.scatterWords == scatterWords()));
    if (!holds) {
        dropPreparedGrain();
        return false;
    }
    if (p.submitted && GrainBuildPool::reclaim(*job_)) {
        p.submitted = false;   // no worker came to it: the next grain is built below
        p.count = 1;
    }
    if (p.submitted) {
        // Rendering offline, the worker is waited for (the render thread building
        // queued jobs meanwhile); live, never.
        if (pool_->renderWaits())
            while (job_->state.load(std::memory_order_acquire) != GrainBuildJob::kDone)
                if (!pool_->helpWithOne())
                    std::this_thread::yield();
        if (job_->state.load(std::memory_order_acquire) != GrainBuildJob::kDone) {
            dropPreparedGrain();   // built by the caller instead
            return false;
        }
        for (std::uint32_t k = 0; k < p.count; ++k)
            p.endPhases[k] = job_->grains[k].endPhase;
        pooledTaken_ += job_->byWorker ? p.count : 0;
        job_->state.store(GrainBuildJob::kIdle, std::memory_order_relaxed);
        p.submitted = false;
        p.built = true;
    }
    if (!p.built) {
        if (!buildHere) {
            dropPreparedGrain();   // the caller has it built with the piece's grains
            return false;
        }
        buildPreparedGrain();
    }
    if (!p.active)
        return false;
    std::swap(g.buffer, p.buffers[i]);
    g.filled = g.length;
    modPhase_ = p.endPhases[i];
    takenSpreadWords_ = p.spreadWords;
    // What its transform leaves behind, as if built here.
    if (p.spectral)
        shifter_->followTransformOf(p.length);
    ++preparedTaken_;
    if (++p.taken == p.count)
        dropPreparedGrain();
    return true;
}

// After the taken grain's scatter: the shared stream moves on past the words its spread
// drew from a copy, as if drawn here.
void QuorvelCore::skipTakenGrainDraws()
{
    stream_->advance(takenSpreadWords_);
    takenSpreadWords_ = 0;
}

EngineDraws QuorvelCore::randomDraws() const
{
    EngineDraws d;
    d.nextStart = nextGrainOffset_;
    d.interval = grainInterval_;
    if (!finished_ && regionPlayable())
        d.wordsPerStart = scatterWords() + (dryWet_ > 0.0f ? shifter_->randomWordsFor(grainLength_) : 0u);
    return d;
}

void QuorvelCore::dropPreparedGrain()
{
    PreparedGrain& p = prepared_;
    if (p.submitted) {
        p.submitted = false;
        if (!GrainBuildPool::reclaim(*job_)) {
            if (job_->state.load(std::memory_order_acquire) == GrainBuildJob::kDone) {
                job_->state.store(GrainBuildJob::kIdle, std::memory_order_relaxed);
            } else {
                // A worker builds it: its envelope stays pinned until it is done.
                p.abandoned = true;
                p.abandonedSlot = p.envelopeSlot;
                p.envelopeSlot = GrainEnvelopeCache::kNoSlot;
            }
        }
    }
    envelopes_->release(prepared_.envelopeSlot);
    prepared_.envelopeSlot = GrainEnvelopeCache::kNoSlot;
    prepared_.active = false;
    prepared_.built = false;
    prepared_.taken = 0;
    prepared_.count = 1;
}

} // namespace quorvel
