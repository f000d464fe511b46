#include "QuorvelCore.h"

#include "engine/GrainBuildJob.h"
#include "engine/GrainBuildPool.h"
#include "engine/GrainEnvelopeCache.h"
#include "random/RandomStream.h"
#include "random/gaussianRndGen.h"
#include "spectral/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>


namespace quorvel {
namespace {

// Speed ratios of quantized timing, as four-digit decimals rounded to single.
constexpr float kSyncSpeed[17] = {0.1667f, 0.25f,  0.3333f, 0.375f,  0.5f,    0.625f,
                                  0.6667f, 0.75f,  1.0f,    1.3333f, 1.5f,    1.6f,
                                  2.0f,    2.6667f, 3.0f,   4.0f,    6.0f};

// The pitch at which the data plays at its own rate: setPitch divides by it, so 523.25116 Hz gives
// a playback rate of 2.
constexpr double kMiddleC = 261.62558;

// Truncation toward zero into 32 unsigned bits. Exact inside the range; NaN and
// negative values give 0 and values beyond the range saturate, so that no control
// value can make a timing quantity undefined.
std::uint32_t truncU32(double x)
{
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // down this branch too.
    if (!(x >= 0.0))
        return 0;
    // Converting a double outside the target range is undefined in C++, so the limit is tested
    // before the cast.
    if (x >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

float unitRange(float v)
{
    // std::clamp would hand NaN back unchanged, as neither of its comparisons holds for it.
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

QuorvelCore::QuorvelCore(float sampleRate) : QuorvelCore(sampleRate, nullptr, nullptr, nullptr) {}

QuorvelCore::QuorvelCore(float sampleRate, RandomStream& random, GrainEnvelopeCache& envelopes,
                         SpectralWorkspace& spectral)
    : QuorvelCore(sampleRate, &random, &envelopes, &spectral)
{
}

void QuorvelCore::allocateSpectralWorkspace(SpectralWorkspace& spectral, float sampleRate)
{
    FrequencyShifter::allocateSpectralWorkspace(spectral, std::max<std::uint32_t>(1, grainCapacityFor(sampleRate)));
}

QuorvelCore::QuorvelCore(float sampleRate, RandomStream* random, GrainEnvelopeCache* envelopes,
                         SpectralWorkspace* spectral)
    : sampleRate_(sampleRate),
      grainSize_(std::numeric_limits<float>::quiet_NaN()),
      density_(1.0f),
      speed_(1.0f),
      speedRaw_(static_cast<float>(0.9 / 4.9)),
      ringSize_(3 * truncU32(sampleRate)),
      grainCapacity_(grainCapacityFor(sampleRate)),
      grainLength_(std::min<std::uint32_t>(16000, grainCapacity_)),
      pitch_(std::numeric_limits<float>::quiet_NaN()),
      playbackRate_(1.0f),
      builder_(sampleRate),
      job_(std::make_unique<GrainBuildJob>()),
      pieceJob_(std::make_unique<GrainBuildJob>())
{
    if (random == nullptr) {
        ownRandom_ = std::make_unique<RandomStream>();
        random = ownRandom_.get();
    }
    stream_ = random;
    pieceStream_ = std::make_unique<RandomStream>();
    if (envelopes == nullptr) {
        ownEnvelopes_ = std::make_unique<GrainEnvelopeCache>(grainCapacity_, kPinnedEnvelopes + 2);
        envelopes = ownEnvelopes_.get();
    }
    if (envelopes->capacity() < grainCapacity_)
        throw std::invalid_argument("QuorvelCore: the envelope cache holds " + std::to_string(envelopes->capacity())
                                    + " frames, grains at this rate need " + std::to_string(grainCapacity_)
                                    + "; make the cache with grainCapacityFor(rate)");
    envelopes_ = envelopes;
    envelope_ = envelopes_->zeros();
    // Every buffer is written through here, so that no page of it is first touched
    // (and faulted in by the kernel) on the render thread.
    ringBuffer_ = new float[std::max<std::uint32_t>(1, ringSize_)]();
    // One for every grain under way, those built ahead, and spares for the grains of a
    // piece whose buffers a worker still builds into.
    const std::size_t each = std::max<std::uint32_t>(1, grainCapacity_);
    grainBuffers_ = new float[std::size_t{2 * kMaxPendingGrains + PreparedGrain::kMaxGrains} * each]();
    for (std::uint32_t i = 0; i < kMaxPendingGrains; ++i)
        pending_[i].buffer = grainBuffers_ + std::size_t{i} * each;
    for (std::uint32_t i = 0; i < PreparedGrain::kMaxGrains; ++i)
        prepared_.buffers[i] = grainBuffers_ + std::size_t{kMaxPendingGrains + i} * each;
    for (std::uint32_t i = 0; i < kMaxPendingGrains; ++i)
        spareBuffers_[i] = grainBuffers_ + std::size_t{kMaxPendingGrains + PreparedGrain::kMaxGrains + i} * each;
    spareCount_ = kMaxPendingGrains;
    shifter_ = new FrequencyShifter(sampleRate, *random, spectral);
    shifter_->allocateFFTBuffer(std::max<std::uint32_t>(1, grainCapacity_));
    random_ = new gaussianRndGen(*random);
    stream_ = random;
    aheadStream_ = std::make_unique<RandomStream>();
}

QuorvelCore::~QuorvelCore()
{
    setBuildPool(nullptr);
    dropPendingGrains();
    dropPreparedGrain();
    envelopes_->release(envelopeSlot_);
    delete random_;
    delete shifter_;
    delete[] grainBuffers_;
    delete[] ringBuffer_;
}

std::uint32_t QuorvelCore::grainCapacityFor(float sampleRate)
{
    // 0.3 s is also the longest length grainLengthFor can ask for with v in [0, 1], so the two
    // formulas must change together.
    return truncU32(std::floor(0.3 * static_cast<double>(sampleRate)));
}

std::uint32_t QuorvelCore::grainLengthFor(float v, float sampleRate)
{
    // v = 0 gives 10 ms and v = 1 gives 300 ms. For v = 0.5 the length is 0.25 × 290 + 10 = 82.5
    // ms, which at 44.1 kHz is 3638.25 and so 3638 frames.
    const double square = static_cast<double>(v) * static_cast<double>(v);
    const double length = std::floor((square * 290.0 + 10.0) * static_cast<double>(sampleRate) / 1000.0);
    return std::min(truncU32(length), grainCapacityFor(sampleRate));
}

// --- Timing -----------------------------------------------------------------------

void QuorvelCore::setInterval(double value)
{
    // An interval of 0 would never move the next grain start forward, so the loop in renderBlock
    // would not end; workOffPendingGrains also divides by it.
    grainInterval_ = std::max<std::uint32_t>(1, truncU32(value));
}

std::uint32_t QuorvelCore::quantizeIndex() const
{
    // Maps the squared control onto the 17 table entries: 0.25 gives index 4, a speed of 0.5, and
    // only a value of 1 or more reaches index 16.
    const float q = std::floor(speedRaw_ * 16.0f);
    if (!(q >= 0.0f))
        return 0;
    return q > 16.0f ? 16 : static_cast<std::uint32_t>(q);
}

std::uint32_t QuorvelCore::plainInterval() const
{
    // Dividing the advance by the speed sets how fast grains walk through the sample: an advance
    // of 6615 at speed 2 starts a grain every 3307 frames.
    return std::max<std::uint32_t>(1, truncU32(static_cast<float>(grainAdvance_) / speed_));
}

std::uint32_t QuorvelCore::quantizedInterval() const
{
    return std::max<std::uint32_t>(
        1, truncU32(static_cast<float>(grainAdvance_) / kSyncSpeed[quantizeIndex()]));
}

void QuorvelCore::applyPlainTiming(double halfLength)
{
    // The interval is derived from this advance, so the advance has to be stored first.
    grainAdvance_ = truncU32(halfLength / static_cast<double>(density_));
    grainInterval_ = quantize_ ? quantizedInterval() : plainInterval();
}

void QuorvelCore::applyGrainSizeTiming()
{
    const double n = static_cast<double>(grainLength_);
    if (granularMode_) {
        // In granular mode advance and interval are independent: density sets only the step
        // through the sample and speed only the spacing of the starts. With 13230 frames, density
        // 1 and speed 1 they are 1323 and 3307.
        grainAdvance_ = truncU32(0.1 * n / static_cast<double>(density_));
        setInterval(0.25 * n / static_cast<double>(speed_));
    } else {
        // The half is an integer here but not in applyDensityTiming. For 13229 frames at density
        // 0.25 this path gives 6614 / 0.25 = 26456, the other 6614.5 / 0.25 = 26458.
        applyPlainTiming(static_cast<double>(grainLength_ / 2));
    }
}

void QuorvelCore::applyDensityTiming()
{
    const double n = static_cast<double>(grainLength_);
    if (granularMode_) {
        grainAdvance_ = truncU32(0.1 * n / static_cast<double>(density_));
        setInterval(0.25 * n / static_cast<double>(speed_));
    } else {
        applyPlainTiming(n * 0.5);
    }
}

void QuorvelCore::setGrainSize(float v)
{
    // grainSize_ holds the square of the control, so squares are compared.
    if (v * v == grainSize_)
        return;
    grainSize_ = v * v;
    grainLength_ = grainLengthFor(v, sampleRate_);
    applyGrainSizeTiming();
    // lastGrainLength_ starts at 0, so the first non-zero length raises the flag even if it equals
    // the length set at construction; without that no envelope would be requested for it.
    if (grainLength_ != lastGrainLength_) {
        lastGrainLength_ = grainLength_;
        grainLengthChanged_ = true;
    }
}

void QuorvelCore::setDensity(float v)
{
    const double square = static_cast<double>(v) * static_cast<double>(v);
    // For v in [0, 1] the density runs from 0.25 to 16 in granular mode and to 4 otherwise.
    // Switching the mode does not rescale a stored density; the next call here does.
    density_ = static_cast<float>(granularMode_ ? square * 15.75 + 0.25 : square * 3.75 + 0.25);
    applyDensityTiming();
}

void QuorvelCore::setSpeed(float v)
{
    speedRaw_ = v * v;
    // Runs from 0.1 to 5 for v in [0, 1]; the offset keeps plainInterval from dividing by 0 there.
    // The unscaled square is kept apart because quantizeIndex works on it.
    speed_ = static_cast<float>(static_cast<double>(speedScale_ * speedRaw_) + 0.1);
    const double n = static_cast<double>(grainLength_);
    if (granularMode_) {
        setInterval(0.25 * n / static_cast<double>(speed_));
    } else if (!quantize_) {
        grainInterval_ = plainInterval();
    } else {
        // Above speed 3 the advance grows with the ratio, so the interval stays near half a grain
        // instead of shrinking. With v = 1 and 13230 frames the ratio is 6, the advance 39690 and
        // the interval 6615. Density plays no part here, and a later setDensity computes the
        // advance from density again, so the order of the two calls matters.
        if (speed_ > 3.0f)
            grainAdvance_ = truncU32(n * 0.5 * static_cast<double>(kSyncSpeed[quantizeIndex()]));
        grainInterval_ = quantizedInterval();
    }
}

void QuorvelCore::setGranularMode(bool on)
{
    if (on == granularMode_)
        return;
    granularMode_ = on;
    applyGrainSizeTiming();
}

void QuorvelCore::setQuantize(bool on)
{
    if (on == quantize_)
        return;
    quantize_ = on;
    // Granular mode ignores quantizing. Switching it off leaves the interval as it is until a
    // timing control next recomputes it.
    if (on && !granularMode_)
        grainInterval_ = quantizedInterval();
}

// --- Other controls ---------------------------------------------------------------

// The order matters where one control's rule reads another's value: the timing rules
// of grain size, density and speed read the mode switches as they stand, and the loop
// stop the start.
void QuorvelCore::setControls(const EngineControls& c)
{
    setPitch(c.pitch);
    setModPitch(c.modPitch);
    setModDepth(c.modDepth);
    setModSmooth(c.modSmooth);
    setGrainSize(c.grainSize);
    setDensity(c.density);
    setSpeed(c.speed);
    setEType(c.eType);
    setGranularMode(c.granularMode);
    setQuantize(c.quantize);
    setFileReverse(c.fileReverse);
    setGrainReverse(c.grainReverse);
    setLoopActive(c.loopActive);
    setLoopStartIndex(c.loopStart);
    setLoopStopIndex(c.loopStop);
    setRndAmount(c.rndAmount);
    setDryWet(c.dryWet);
    setShift(c.shift);
    setSpread(c.spread);
    setClip(c.clip);
}

void QuorvelCore::setEType(float v)
{
    if (v == eType_)
        return;
    eType_ = v;
    // Only flagged here: renderBlock fetches the envelope, so several changes between blocks cost
    // one request.
    eTypeChanged_ = true;
}

void QuorvelCore::setPitch(float hz)
{
    if (hz == pitch_)
        return;
    pitch_ = hz;
    playbackRate_ = static_cast<float>(static_cast<double>(hz) / kMiddleC);
}

void QuorvelCore::setModPitch(float hz)
{
    if (hz == modPitch_)
        return;
    modPitch_ = std::isfinite(hz) ? hz : 0.0f;
}

void QuorvelCore::setModDepth(float v)
{
    if (v == modDepth_)
        return;
    modDepth_ = unitRange(v);
}

void QuorvelCore::setModSmooth(float v)
{
    if (v == modSmooth_)
        return;
    modSmooth_ = unitRange(v);
}

void QuorvelCore::setRndAmount(float v) { rndAmount_ = v; }

void QuorvelCore::setDryWet(float v)
{
    dryWet_ = unitRange(v);
    // The stored copy matters as well: startGrain builds a grain whole when it is above 0.
    shifter_->setDryWet(dryWet_);
}

void QuorvelCore::setSpread(float v)
{
    spread_ = unitRange(v);
    shifter_->setPhaseRandomization(spread_);
}

// Any shift is safe in the shifter: a bin it moves out of the spectrum stays silent.
void QuorvelCore::setShift(float hz) { shifter_->setShiftFrequency(hz); }

void QuorvelCore::setClip(float v) { shifter_->setSpectralClip(unitRange(v)); }

void QuorvelCore::setGrainReverse(bool on) { grainReverse_ = on; }

void QuorvelCore::setFileReverse(bool on) { fileReverse_ = on; }

void QuorvelCore::setLoopActive(bool on) { loopActive_ = on; }

void QuorvelCore::setLoopStartIndex(std::uint32_t i)
{
    // Controls are set before every block, so an unchanged index must return here; otherwise the
    // read position would jump back to the loop start each time.
    if (i == loopStart_)
        return;
    loopStart_ = i;
    readPosition_ = i;
    loopChanged_ = true;
}

void QuorvelCore::setLoopStopIndex(std::uint32_t i)
{
    if (i == loopStop_)
        return;
    loopStop_ = i;
    // Wraps if the stop lies below the start, and goes stale when the start moves later.
    // renderBlock recomputes it and rejects such a region before a grain uses it.
    loopLength_ = i - loopStart_;
    loopChanged_ = true;
}

void QuorvelCore::setAudioData(const float* data, std::uint32_t frames)
{
    // The phase recursion of the grains under way still needs their frames.
    if (data != sampleData_ || frames != sampleFrames_) {
        readPendingGrains(true);
        dropPreparedGrain();
    }
    sampleData_ = data;
    sampleFrames_ = frames;
    // The start and the read position stay where they were, so a start at or beyond the new end
    // renders silence until it is moved.
    loopStop_ = frames;
    // Runs even when the same data is handed over again, which cuts off whatever is sounding.
    clearRing();
}

void QuorvelCore::reset()
{
    dropPendingGrains();
    dropPreparedGrain();
    // Has to come before the ring positions return to 0, because it locates the held frames from
    // ringRead_.
    clearRing();
    ringRead_ = 0;
    ringWrite_ = 0;
    nextGrainOffset_ = 0;
    // A voice that has ended holds on to no envelope: the next note takes the one its
    // controls ask for, which the cache normally still holds.
    envelopes_->release(envelopeSlot_);
    envelopeSlot_ = GrainEnvelopeCache::kNoSlot;
    envelope_ = envelopes_->zeros();
    shifter_->reset();
    finished_ = false;
    loopStart_ = 0;
    loopStop_ = sampleFrames_;
    readPosition_ = 0;
    modPhase_ = 0.0f;
}

// --- Rendering --------------------------------------------------------------------

bool QuorvelCore::regionPlayable() const
{
    // The stop is one past the last frame. Requiring start < stop also keeps the loop length above
    // 0, which grainStartFor relies on as a divisor.
    return sampleData_ != nullptr && loopStart_ < loopStop_ && loopStop_ <= sampleFrames_;
}

void QuorvelCore::render(float* out, std::uint32_t frames)
{
    // The ring must hold a whole block plus the longest grain; longer blocks are
    // rendered in parts.
    if (ringSize_ <= grainCapacity_) {   // no usable sample rate
        std::fill_n(out, frames, 0.0f);
        return;
    }
    const std::uint32_t longest = ringSize_ - grainCapacity_;
    if (pieceBegun_) {
        pieceBegun_ = false;   // begun for one part of at most `longest` frames
        finishBlock(out, frames);
        return;
    }
    do {
        const std::uint32_t part = std::min(frames, longest);
        renderBlock(out, part);
        out += part;
        frames -= part;
    } while (frames > 0);
}

// handOutRing can leave ringRead_ equal to the ring size when a block ends exactly at the ring's
// end; that position is read as 0.
std::uint32_t QuorvelCore::readIndex() const { return ringRead_ > ringSize_ - 1 ? ringRead_ - ringSize_ : ringRead_; }

// Only the frames that may hold sound: a grain reaches at most its length past the
// block it starts in, so a sounding ring is cleared in a small part of its size. The
// grains under way add nothing more (their phase recursion still runs).
void QuorvelCore::clearRing()
{
    for (std::uint32_t i = 0; i < pendingCount_; ++i)
        pending_[i].mixed = pending_[i].length;
    retirePendingGrains();
    if (ringHeld_ == 0)
        return;
    const std::uint32_t r = readIndex();
    // The held span can wrap: with 1000 frames held from index 132000 of 132300, 300 are cleared
    // at the end and 700 at the front.
    const std::uint32_t first = std::min(ringHeld_, ringSize_ - r);
    std::fill_n(ringBuffer_ + r, first, 0.0f);
    std::fill_n(ringBuffer_, ringHeld_ - first, 0.0f);
    ringHeld_ = 0;
}

void QuorvelCore::silenceBlock(float* out, std::uint32_t frames)
{
    clearRing();
    std::fill_n(out, frames, 0.0f);
}

void QuorvelCore::takeEnvelope()
{
    envelopes_->release(envelopeSlot_);
    envelopeSlot_ = envelopes_->acquire(grainLength_, eType_);
    if (envelopeSlot_ == GrainEnvelopeCache::kNoSlot && holdsPendingEnvelopes()) {
        // The grains under way let go of theirs once read.
        readPendingGrains(false);
        envelopeSlot_ = envelopes_->acquire(grainLength_, eType_);
    }
    // With no slot to be had the engine plays the cache's zeros, and envelopeTaken_ makes
    // renderBlock ask again on every block until one is free.
    envelope_ = envelopeSlot_ != GrainEnvelopeCache::kNoSlot ? envelopes_->data(envelopeSlot_) : envelopes_->zeros();
    envelopeTaken_ = true;
}

void QuorvelCore::beginPiece(std::uint32_t frames)
{
    if (pieceBegun_ || ringSize_ <= grainCapacity_ || frames > ringSize_ - grainCapacity_)
        return;
    const bool plan = pool_ != nullptr && pool_->enabled() && reclaimAbandonedPiece();
    startBlock(frames, plan);
    pieceBegun_ = true;
}

void QuorvelCore::renderBlock(float* out, std::uint32_t frames)
{
    startBlock(frames, false);
    finishBlock(out, frames);
}

// Everything of a block up to its grain starts. Planned, the grains that must be built
// whole are described into the piece's job and handed to the pool.
void QuorvelCore::startBlock(std::uint32_t frames, bool plan)
{
    if (grainLengthChanged_ || eTypeChanged_ || (envelopeTaken_ && envelopeSlot_ == GrainEnvelopeCache::kNoSlot)) {
        takeEnvelope();
        grainLengthChanged_ = false;
        eTypeChanged_ = false;
    }
    loopLength_ = loopStop_ - loopStart_;
    // The edge fade follows the play region on every read, so a changed region needs
    // no work on the data itself.
    loopChanged_ = false;

    blockSilent_ = !regionPlayable();
    if (blockSilent_)
        return;
    // Grains under way keep reading with the fade they started with.
    if (fade_.rebuildsWindow(loopStart_, loopStop_)) {
        readPendingGrains(false);
        dropPreparedGrain();
    }
    fade_.setRegion(loopStart_, loopStop_);

    const float n = static_cast<float>(grainLength_);
    const float interval = static_cast<float>(grainInterval_);
    const float gain = static_cast<float>(0.5 * static_cast<double>(std::min(n, interval)) /
                                          static_cast<double>(std::max(n, interval)));

    planning_ = plan;
    while (nextGrainOffset_ < static_cast<std::int64_t>(frames) && !finished_)
        startGrain(gain);
    planning_ = false;
    if (pieceOpen_)
        submitPieceGrains();
}

void QuorvelCore::finishBlock(float* out, std::uint32_t frames)
{
    if (pieceOpen_) {
        finishPieceGrains();
        // Described only now: it starts from the phase the piece's grains leave.
        prepareNextGrain();
    }
    if (blockSilent_ || finished_) {
        silenceBlock(out, frames);
        return;
    }

    nextGrainOffset_ = std::max<std::int64_t>(nextGrainOffset_ - frames, 0);
    if (frames == 0)
        return;
    handOutRing(out, frames);
    workOffPendingGrains(out, frames);
}

// The block as the ring holds it: only the held span is read and cleared (every frame
// past it is zero already).
void QuorvelCore::handOutRing(float* out, std::uint32_t frames)
{
    const std::uint32_t held = std::min(ringHeld_, frames);
    std::uint32_t r = readIndex();
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t run = std::min(frames - done, ringSize_ - r);
        // For a block of 512 frames with 300 held, 300 are copied and zeroed in the ring and the
        // other 212 are written as silence.
        const std::uint32_t copied = done < held ? std::min(run, held - done) : 0;
        std::memcpy(out + done, ringBuffer_ + r, copied * sizeof(float));
        std::memset(ringBuffer_ + r, 0, copied * sizeof(float));
        std::fill_n(out + done + copied, run - copied, 0.0f);
        done += run;
        r += run;
        if (done < frames)
            r = 0;
    }
    ringRead_ = r;
    ringHeld_ = ringHeld_ > frames ? ringHeld_ - frames : 0;
}

} // namespace quorvel
