#include "QuorvelCore.h"

#include "engine/GrainBuildJob.h"
#include "engine/GrainBuildPool.h"
#include "engine/GrainEnvelopeCache.h"
#include "spectral/FrequencyShifter.h"

#include <thread>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

// The whole grains that start in the piece being rendered, built side by side.
//
// An instance begins the piece of every engine before any of them renders
// (beginPiece): each engine starts its grains as it would at the top of its render,
// describes those that must be built whole (through the spectral effect, or reversed
// and modulated frame by frame) into one job, and hands it to the pool. The grains of
// one job are built one after another, because each starts from the modulator's
// phase the one before it leaves; the engines of a chord are built side by side.
//
// When the engine then renders the piece, it takes its job if a worker has built it,
// and builds it itself if none has started it. For a job a worker is building, the
// render thread first builds other jobs still queued (it joins the work), then waits
// for it, live no longer than building it itself would cost by the pool's latest
// builds; past that it builds the grains itself into spare buffers and leaves the
// worker to finish into its own. Offline it waits for the worker. It never takes a
// lock, sleeps or allocates.
//
// A grain whose spectral effect spreads its phases draws from the instance's stream,
// shared by all engines in render order. The grains of a piece start in that order on
// the render thread, so the words drawn before each grain's spread are known there:
// the job gets a copy of the stream at its first grain's draw point and each grain
// its own point, and the shared stream moves on past the words the spread will draw,
// which the copy draws in their place.

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

void relax()
{
#if defined(__SSE2__) || defined(__x86_64__)
    _mm_pause();
#endif
}

} // namespace

// A grain that can be built later: building it either carries the phase on to the
// next grain or leaves it where it stands (a phase beyond a turn that stands still is
// wrapped by the grain, and the next grain's kind depends on that).
bool QuorvelCore::plannable() const
{
    const bool pitchMoves = static_cast<float>(modPitch_ / sampleRate_) != 0.0f;
    return pitchMoves || !(static_cast<double>(modPhase_) > kTwoPi);
}

void QuorvelCore::addPieceGrain(PendingGrain& g)
{
    GrainBuildJob& job = *pieceJob_;
    if (!pieceOpen_) {
        pieceSource_ = g.source;
        job.count = 0;
        job.length = g.length;
        job.controls = modulatorControls();
        job.startPhase = modPhase_;
        job.spectral = dryWet_ > 0.0f;
        job.settings = spectralSettings();
        job.spreads = job.spectral && shifter_->phaseRandomization() > 0.0f;
        pieceOpen_ = true;
    }
    GrainBuildJob::Grain& grain = job.grains[job.count++];
    grain.x0 = g.source.x0;
    grain.plain = g.plain;
    grain.buffer = g.buffer;
    g.filled = g.length;   // nothing reads it before it is built
    // What its transform leaves behind, as if processed now.
    if (job.spectral)
        shifter_->followTransformOf(g.length);
}

// Called once the grain's scatter is drawn: its spread draws next.
void QuorvelCore::drawForPieceGrain(std::uint32_t n)
{
    GrainBuildJob& job = *pieceJob_;
    if (!job.spreads)
        return;
    GrainBuildJob::Grain& grain = job.grains[job.count - 1];
    grain.drawPoint = stream_->drawn();
    if (job.count == 1)
        job.stream.copyFrom(*stream_);
    stream_->advance(shifter_->randomWordsFor(n));
}

void QuorvelCore::submitPieceGrains()
{
    GrainBuildJob& job = *pieceJob_;
    job.source = pieceSource_;
    // The fade's window changes with the play region; the job reads its own copy.
    job.source.fade = pieceSource_.fade.copiedInto(job.fadeWindow.get());
    pieceSubmitted_ = pool_->submit(job);
}

void QuorvelCore::finishPieceGrains()
{
    GrainBuildJob& job = *pieceJob_;
    pieceOpen_ = false;
    float* targets[GrainBuildJob::kMaxGrains];
    for (std::uint32_t i = 0; i < job.count; ++i)
        targets[i] = job.grains[i].buffer;
    if (pieceSubmitted_) {
        pieceSubmitted_ = false;
        if (!GrainBuildPool::reclaim(job)) {
            if (awaitPieceJob()) {
                modPhase_ = job.endPhase();
                pooledTaken_ += job.byWorker ? job.count : 0;
                job.state.store(GrainBuildJob::kIdle, std::memory_order_relaxed);
                return;
            }
            // Left to the worker: the grains take spare buffers, and the envelope it
            // reads stays pinned, until it is done.
            for (std::uint32_t i = 0; i < job.count; ++i)
                for (std::uint32_t k = 0; k < pendingCount_; ++k)
                    if (pending_[k].buffer == job.grains[i].buffer) {
                        pending_[k].buffer = spareBuffers_[--spareCount_];
                        targets[i] = pending_[k].buffer;
                    }
            if (envelopeSlot_ != GrainEnvelopeCache::kNoSlot)
                envelopes_->retain(envelopeSlot_);
            pieceAbandonedSlot_ = envelopeSlot_;
            pieceAbandoned_ = true;
        }
    }
    buildPieceGrainsHere(targets);
}

// Whether the worker building the job finished it: meanwhile the render thread builds
// jobs still queued. Live, it gives up once building the job itself would have been
// done.
bool QuorvelCore::awaitPieceJob()
{
    const GrainBuildJob& job = *pieceJob_;
    const bool waits = pool_->renderWaits();
    const std::int64_t limit = GrainBuildPool::now() + pool_->buildCostNanos(job.length * job.count, job.spectral);
    for (;;) {
        if (job.state.load(std::memory_order_acquire) == GrainBuildJob::kDone)
            return true;
        if (pool_->helpWithOne())
            continue;
        if (waits)
            std::this_thread::yield();
        else if (GrainBuildPool::now() >= limit)
            return false;
        else
            relax();
    }
}

void QuorvelCore::buildPieceGrainsHere(float* const* targets)
{
    const GrainBuildJob& job = *pieceJob_;
    const std::int64_t began = pool_ != nullptr ? GrainBuildPool::now() : 0;
    GrainSource source = pieceSource_;
    // A worker may still read the job's stream: the draws come from a copy.
    if (job.spreads)
        pieceStream_->copyFrom(job.stream);
    for (std::uint32_t i = 0; i < job.count; ++i) {
        source.x0 = job.grains[i].x0;
        builder_.build(targets[i], source, job.length, job.grains[i].plain, job.controls, modPhase_);
        if (job.spreads) {
            pieceStream_->advanceTo(job.grains[i].drawPoint);
            shifter_->process(source.envelope, targets[i], job.length, *pieceStream_);
        } else if (job.spectral) {
            shifter_->process(source.envelope, targets[i], job.length);
        }
    }
    if (pool_ != nullptr)
        pool_->noteBuild(job.length * job.count, job.spectral, GrainBuildPool::now() - began);
}

bool QuorvelCore::reclaimAbandonedPiece()
{
    if (!pieceAbandoned_)
        return true;
    GrainBuildJob& job = *pieceJob_;
    if (job.state.load(std::memory_order_acquire) != GrainBuildJob::kDone)
        return false;
    job.state.store(GrainBuildJob::kIdle, std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < job.count; ++i)
        spareBuffers_[spareCount_++] = job.grains[i].buffer;
    envelopes_->release(pieceAbandonedSlot_);
    pieceAbandonedSlot_ = GrainEnvelopeCache::kNoSlot;
    pieceAbandoned_ = false;
    return true;
}

} // namespace quorvel
