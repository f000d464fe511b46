#pragma once

#include "engine/EngineControls.h"
#include "engine/GrainPosition.h"
#include "engine/LoopEdgeFade.h"
#include "engine/PendingGrain.h"
#include "engine/PreparedGrain.h"
#include "engine/RandomDrawReckoning.h"
#include "engine/WholeGrainBuilder.h"

#include <cstdint>
#include <memory>

namespace quorvel {

class FrequencyShifter;
class GrainBuildPool;
struct GrainBuildJob;
class GrainEnvelopeCache;
struct ModulatorSteps;
class RandomStream;
class SpectralWorkspace;
class gaussianRndGen;

// The grain engine of one audio channel. Grains of `grainLength` frames are read from
// the sample data with linear interpolation at the playback rate, shaped by the grain
// envelope, ring-modulated, optionally passed through the spectral effect and
// overlap-added into a three-second ring, from which every block is drained.
//
// The engine never writes into the sample data it plays: the edges of the play region
// are faded as the data is read, so engines sharing one array never disturb each other.
// Every buffer is allocated at construction; controls and render allocate nothing.
//
// The engines of one instrument instance share its random stream (the scatter and the
// spectral spread draw from it in render order), its grain envelopes (one per length
// and type, built when a control asks for it; GrainEnvelopeCache.h) and the spectral
// effect's transforms and scratch buffers. An engine made on its own owns all three:
// a stream seeded 5489, a cache and a workspace of its own.
//
// A grain is worked off as the output reaches it (PendingGrain.h), so the slice a grain
// starts in pays for its first frames only; at most kMaxPendingGrains are under way at
// once, and the oldest is finished at once when another starts. Two kinds of grain are
// built whole, because their first output frame depends on all of them: one through
// the spectral effect, and a reversed one modulated by the phase of every frame. The
// engine builds the next such grain ahead of its start (PreparedGrain.h), so only a
// note's first grain, or one whose inputs changed, is built in the slice it starts in.
//
// Control values outside their nominal ranges (NaN and infinities included) are
// contained, and inside them every result is exact: timing quantities saturate (the
// grain length never exceeds the capacity, the interval is at least 1); modulation
// depth and smoothing, dry/wet, spread and clip are taken within [0, 1], NaN as 0; a
// non-finite modulation frequency as 0; the envelope type within [0, 1], NaN as 0.5;
// read positions outside the index range read at its ends. A play region that is
// empty or reaches past the data renders silence.
class QuorvelCore {
public:
    // Grains under way at once, each pinning the envelope it started with until it
    // has been read.
    static constexpr std::uint32_t kMaxPendingGrains = 4;
    // The envelopes one engine can pin at once: the one it plays, one for every grain
    // under way and one for the grain it builds ahead. A cache shared by E engines
    // playing independently needs E × kPinnedEnvelopes + 2 slots (one more may be in
    // the making) so that a free one always exists.
    // And one for the grains of a piece it left to a worker (QuorvelCorePiece.cpp).
    static constexpr std::uint32_t kPinnedEnvelopes = kMaxPendingGrains + 3;

    explicit QuorvelCore(float sampleRate);   // CT
    // Shares `random`, `envelopes` and `spectral`, which must outlive the engine; the
    // cache must hold envelopes of grainCapacityFor(sampleRate) frames and the
    // workspace be allocated for grains that long (allocateSpectralWorkspace), and
    // every engine sharing the workspace must render on one thread.          // CT
    QuorvelCore(float sampleRate, RandomStream& random, GrainEnvelopeCache& envelopes, SpectralWorkspace& spectral);
    // A spectral workspace for engines at `sampleRate`.                      // CT
    static void allocateSpectralWorkspace(SpectralWorkspace& spectral, float sampleRate);
    ~QuorvelCore();                           // CT
    QuorvelCore(const QuorvelCore&) = delete;
    QuorvelCore& operator=(const QuorvelCore&) = delete;

    // Every control at once, as the setters below take them one by one, in the order
    // the voice hands them over: the voice sets them so before every block.  // RT
    void setControls(const EngineControls& c);

    // Controls one by one.
    void setGrainSize(float v);               // RT
    void setDensity(float v);                 // RT
    void setSpeed(float v);                   // RT
    void setGranularMode(bool on);            // RT
    void setQuantize(bool on);                // RT
    void setEType(float v);                   // RT
    void setPitch(float hz);                  // RT
    void setModPitch(float hz);               // RT
    void setModDepth(float v);                // RT
    void setModSmooth(float v);               // RT
    void setRndAmount(float v);               // RT
    void setDryWet(float v);                  // RT
    void setSpread(float v);                  // RT
    void setShift(float hz);                  // RT
    void setClip(float v);                    // RT
    void setGrainReverse(bool on);            // RT
    void setFileReverse(bool on);             // RT
    void setLoopActive(bool on);              // RT
    void setLoopStartIndex(std::uint32_t i);  // RT
    void setLoopStopIndex(std::uint32_t i);   // RT

    // Hands over one channel of sample data (`frames` floats). The engine only reads
    // it; it must stay valid while the engine can render, and the data it replaces
    // until this call returns (the grains under way read what they still need).  // RT
    void setAudioData(const float* data, std::uint32_t frames);

    // Back to silence at the start of the sample. The engine lets go of its envelope
    // until it next renders.                                                 // RT
    void reset();

    // The longest grain, in frames, of an engine at `sampleRate`.           // CT RT
    static std::uint32_t grainCapacityFor(float sampleRate);
    // The grain length that setGrainSize(v) gives at `sampleRate`.           // CT RT
    static std::uint32_t grainLengthFor(float v, float sampleRate);

    // Overwrites out[0 .. frames) with the next block. Blocks longer than the ring
    // minus the longest grain (2.7 s) are rendered in parts of that length.  // RT
    void render(float* out, std::uint32_t frames);

    // Starts the grains of the next `frames` frames now, with the controls as they
    // stand, and hands those that must be built whole to the pool as one job; the next
    // call must be render(out, frames) with the same frames, which finishes them. An
    // instance that begins the piece of every engine before any renders lets the
    // workers build them all while the render thread works through the engines in
    // order, joining the work. It changes no sample. Without an enabled pool, or for
    // a block render() would cut into parts, it does nothing.                 // RT
    void beginPiece(std::uint32_t frames);

    // Read-outs, for the voice, tests and diagnostics.
    float sampleRate() const { return sampleRate_; }                                      // RT
    std::uint32_t grainCapacity() const { return grainCapacity_; }                        // RT
    std::uint32_t ringSize() const { return ringSize_; }                                  // RT
    std::uint32_t grainLength() const { return grainLength_; }                            // RT
    std::uint32_t grainAdvance() const { return grainAdvance_; }                          // RT
    std::uint32_t grainInterval() const { return grainInterval_; }                        // RT
    float grainSize() const { return grainSize_; }                                        // RT
    float density() const { return density_; }                                            // RT
    float speed() const { return speed_; }                                                // RT
    float speedRaw() const { return speedRaw_; }                                          // RT
    float eType() const { return eType_; }                                                // RT
    float pitch() const { return pitch_; }                                                // RT
    float playbackRate() const { return playbackRate_; }                                  // RT
    // The phase after every grain started so far (runs the grains under way through
    // the phase recursion first).                                            // RT
    float modPhase();
    float modPitch() const { return modPitch_; }                                          // RT
    float modDepth() const { return modDepth_; }                                          // RT
    float modSmooth() const { return modSmooth_; }                                        // RT
    float rndAmount() const { return rndAmount_; }                                        // RT
    float dryWet() const { return dryWet_; }                                              // RT
    float spread() const { return spread_; }                                              // RT
    bool granularMode() const { return granularMode_; }                                   // RT
    bool quantize() const { return quantize_; }                                           // RT
    bool grainReverse() const { return grainReverse_; }                                   // RT
    bool fileReverse() const { return fileReverse_; }                                     // RT
    bool loopActive() const { return loopActive_; }                                       // RT
    std::uint32_t loopStart() const { return loopStart_; }                                // RT
    std::uint32_t loopStop() const { return loopStop_; }                                  // RT
    std::uint32_t loopLength() const { return loopLength_; }                              // RT
    bool loopChanged() const { return loopChanged_; }                                     // RT
    bool finished() const { return finished_; }                                           // RT
    bool envelopeRebuildPending() const { return grainLengthChanged_ || eTypeChanged_; }  // RT
    // Where the render ring may hold sound: this many frames from the read position. // RT
    std::uint32_t ringHeldFrames() const { return ringHeld_; }
    std::int64_t readPosition() const { return readPosition_; }                           // RT
    std::int64_t nextGrainOffset() const { return nextGrainOffset_; }                     // RT
    std::uint32_t pendingGrains() const { return pendingCount_; }                         // RT
    // The grains under way after the last block (at most kMaxPendingGrains), oldest
    // first, into out[0 .. capacity); answers how many. And where the next grain
    // starts. Reads only.                                                    // RT
    std::uint32_t grainPositions(GrainPosition* out, std::uint32_t capacity) const;
    float playbackPosition() const;
    // How many grains were taken as built ahead of their start.             // RT
    std::uint64_t preparedGrainsTaken() const { return preparedTaken_; }

    // When, between one grain start and the next, this engine builds a grain ahead:
    // a fraction of the time between them. Engines that start grains together spread
    // that work over the slices between by taking different fractions; it changes no
    // sample.                                                                // CT
    void setPreparationPhase(float fraction);
    // Hands the grains it builds ahead to `pool` (null: builds them itself), which
    // must outlive the engine or be replaced first; it changes no sample.      // OFF
    void setBuildPool(GrainBuildPool* pool);
    // How many grains taken as built ahead came from the pool.                // RT
    std::uint64_t pooledGrainsTaken() const { return pooledTaken_; }

    // Where this engine's grains draw from the stream it shares: a grain built ahead
    // whose spread draws random numbers is built from a copy of the stream moved on to
    // where `plan` reckons it will be at the grain's start (null: the engine reckons
    // with itself alone), and taken only if it is there; it changes no sample.  // OFF
    void setRandomDrawPlan(const RandomDrawPlan* plan) { drawPlan_ = plan; }
    // Its next grain start (from the start of the block it renders next, or now while
    // it renders one), its interval and the words each start draws while the controls
    // hold; no words while it can start no grain.                               // RT
    EngineDraws randomDraws() const;
    // Grains built ahead that reached their start, and of those the ones whose start
    // did not find the stream where it was reckoned to be.                      // RT
    std::uint64_t drawPointsChecked() const { return drawPointsChecked_; }
    std::uint64_t drawPointsMissed() const { return drawPointsMissed_; }
    const float* envelope() const { return envelope_; }                                   // RT
    const FrequencyShifter& shifter() const { return *shifter_; }                         // RT

private:
    void applyGrainSizeTiming();
    void applyDensityTiming();
    void applyPlainTiming(double halfLength);
    void setInterval(double value);
    std::uint32_t plainInterval() const;
    std::uint32_t quantizedInterval() const;
    std::uint32_t quantizeIndex() const;

    bool regionPlayable() const;
    void renderBlock(float* out, std::uint32_t frames);
    void startBlock(std::uint32_t frames, bool plan);
    void finishBlock(float* out, std::uint32_t frames);
    void silenceBlock(float* out, std::uint32_t frames);
    void startGrain(float gain);
    GrainSource sourceAt(std::int64_t start) const;
    void buildGrain(PendingGrain& g);
    std::int64_t nextStart(std::int64_t start);

    // The grains under way, oldest first.
    void workOffPendingGrains(float* out, std::uint32_t frames);
    void handOutRing(float* out, std::uint32_t frames);

    // The next grain, built ahead (PreparedGrain.h).
    std::int64_t grainStartFor(std::int64_t position) const;
    ModulatorControls modulatorControls() const { return {modDepth_, modSmooth_, modPitch_}; }
    SpectralSettings spectralSettings() const;
    void prepareNextGrain();
    void buildPreparedGrain();
    void buildPreparedGrainNow();
    bool takePreparedGrain(PendingGrain& g, bool buildHere = true);
    void dropPreparedGrain();
    void submitPreparedGrain();
    bool reclaimAbandonedJob();
    std::uint32_t scatterWords() const { return rndAmount_ != 0.0f ? 2u : 0u; }
    void skipTakenGrainDraws();
    PendingGrain& newPendingGrain();

    // The whole grains of the piece begun (QuorvelCorePiece.cpp).
    bool plannable() const;
    void addPieceGrain(PendingGrain& g);
    void drawForPieceGrain(std::uint32_t n);
    void submitPieceGrains();
    void finishPieceGrains();
    bool awaitPieceJob();
    void buildPieceGrainsHere(float* const* targets);
    bool reclaimAbandonedPiece();
    void finishOldestGrain();
    void fillTo(PendingGrain& g, std::uint32_t end);
    void fillFrom(PendingGrain& g, std::uint32_t begin);
    void releaseGrainEnvelope(PendingGrain& g);
    void mixTo(PendingGrain& g, std::uint32_t end, float* block);
    void modulateTo(PendingGrain& g, std::uint32_t end);
    void advanceChain(PendingGrain& g, std::uint32_t end);
    void advanceChains(std::uint64_t budget);
    void settleChains();
    void readPendingGrains(bool chainsOnly);
    void dropPendingGrains();
    void retirePendingGrains();
    bool holdsPendingEnvelopes() const;

    QuorvelCore(float sampleRate, RandomStream* random, GrainEnvelopeCache* envelopes, SpectralWorkspace* spectral);
    void takeEnvelope();
    void clearRing();
    std::uint32_t readIndex() const;

    std::unique_ptr<RandomStream> ownRandom_;           // an engine on its own only
    RandomStream* stream_ = nullptr;                    // the one it draws from
    std::unique_ptr<GrainEnvelopeCache> ownEnvelopes_;  // an engine on its own only
    GrainEnvelopeCache* envelopes_ = nullptr;
    int envelopeSlot_ = -1;          // the cache slot pinned, or none
    bool envelopeTaken_ = false;     // an envelope was asked for since construction
    FrequencyShifter* shifter_ = nullptr;
    float sampleRate_;
    float grainSize_;
    float density_;
    float speed_;
    float speedScale_ = 4.9f;
    float speedRaw_;
    float eType_ = 0.0f;
    float spread_ = 0.0f;
    bool grainReverse_ = false;
    bool fileReverse_ = false;
    bool granularMode_ = false;
    bool quantize_ = false;
    float rndAmount_ = 0.0f;
    float dryWet_ = 0.0f;
    bool loopActive_ = false;
    std::uint32_t loopStart_ = 0;
    std::uint32_t loopStop_ = 0;
    std::uint32_t loopLength_ = 0;
    bool loopChanged_ = true;
    const float* sampleData_ = nullptr;
    std::uint32_t sampleFrames_ = 0;
    float* ringBuffer_ = nullptr;
    std::uint32_t ringSize_;
    const float* envelope_ = nullptr;
    std::uint32_t grainCapacity_;
    std::uint32_t grainAdvance_ = 8000;
    std::uint32_t grainInterval_ = 8000;
    std::uint32_t grainLength_;
    std::uint32_t lastGrainLength_ = 0;
    bool grainLengthChanged_ = false;
    bool eTypeChanged_ = false;
    std::int64_t readPosition_ = 0;
    std::uint32_t ringWrite_ = 0;
    std::uint32_t ringRead_ = 0;
    std::int64_t nextGrainOffset_ = 0;
    float pitch_;
    float playbackRate_;
    bool finished_ = false;
    gaussianRndGen* random_ = nullptr;
    float modPhase_ = 0.0f;
    float modPitch_ = 0.0f;
    float modDepth_ = 0.0f;
    float modSmooth_ = 0.0f;

    WholeGrainBuilder builder_;
    // Every ring frame outside the ringHeld_ frames from the read position is zero, so
    // a clear touches only those.
    std::uint32_t ringHeld_ = 0;
    LoopEdgeFade fade_;
    PendingGrain pending_[kMaxPendingGrains];
    std::uint32_t pendingCount_ = 0;
    static constexpr std::uint64_t kChainStretch = 2048;
    std::uint64_t chainCredit_ = 0;   // phase recursion frames owed to the grains under way
    float* grainBuffers_ = nullptr;  // (kMaxPendingGrains + 1) × grainCapacity_
    PreparedGrain prepared_;
    float preparationPhase_ = 0.5f;
    std::uint64_t preparedTaken_ = 0;
    GrainBuildPool* pool_ = nullptr;
    std::unique_ptr<GrainBuildJob> job_;   // the prepared grain, as the pool's job
    std::uint64_t pooledTaken_ = 0;

    // The piece begun: its whole grains, described into pieceJob_ while its grains
    // start and built once the piece renders (by a worker, or here).
    bool pieceBegun_ = false;
    bool planning_ = false;        // whole grains starting now go to pieceJob_
    bool blockSilent_ = false;     // the block begun plays no region
    std::unique_ptr<GrainBuildJob> pieceJob_;
    GrainSource pieceSource_;      // what they read, the engine's own fade
    bool pieceOpen_ = false;       // grains described, not yet built
    bool pieceSubmitted_ = false;
    // A job left to a worker still running: it keeps the buffers it builds into (the
    // grains took spares instead) and the envelope it reads, until it is done.
    bool pieceAbandoned_ = false;
    int pieceAbandonedSlot_ = -1;
    float* spareBuffers_[kMaxPendingGrains] = {};
    std::unique_ptr<RandomStream> pieceStream_;   // the piece's draws, built here
    std::uint32_t spareCount_ = 0;
    // Grains built ahead whose spread draws: the plan that says where the stream will
    // be, the copy the engine's own build draws from, and the words the grain taken
    // drew elsewhere, which the shared stream skips.
    const RandomDrawPlan* drawPlan_ = nullptr;
    std::unique_ptr<RandomStream> aheadStream_;
    std::uint32_t takenSpreadWords_ = 0;
    std::uint64_t drawPointsChecked_ = 0;
    std::uint64_t drawPointsMissed_ = 0;
};

} // namespace quorvel
