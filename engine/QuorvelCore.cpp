#include "QuorvelCore.h"

#include "engine/GrainEnvelope.h"
#include "engine/gaussianRndGen.h"
#include "spectral/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

// Speed ratios of quantized timing, as four-digit decimals rounded to single.
constexpr float kSyncSpeed[17] = {0.1667f, 0.25f,  0.3333f, 0.375f,  0.5f,    0.625f,
                                  0.6667f, 0.75f,  1.0f,    1.3333f, 1.5f,    1.6f,
                                  2.0f,    2.6667f, 3.0f,   4.0f,    6.0f};

constexpr double kTwoPi = 6.2831853;
constexpr double kMiddleC = 261.62558;

// Truncation toward zero into 32 unsigned bits. Exact inside the range; NaN and
// negative values give 0 and values beyond the range saturate, so that no control
// value can make a timing quantity undefined.
std::uint32_t truncU32(double x)
{
    if (!(x >= 0.0))
        return 0;
    if (x >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

float unitRange(float v)
{
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

// A phase stepping upward from a non-negative start by at least `leastStep` per
// frame never lands in the subnormal single range, where rounding on the bits would
// differ from the conversion; beyond the range it becomes 2^128, caught by the wrap.
bool risingPhaseStaysNormal(double leastStep, float start)
{
    return leastStep >= 0x1p-100 && leastStep <= 1e30 && start >= 0.0f;
}

// One wrap of a phase above 2π, as stored in single; a phase driven past the single
// range restarts rather than turn to NaN.
double wrappedPhase(double phase)
{
    float stored = static_cast<float>(phase - kTwoPi);
    if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
        stored = 0.0f;
    return static_cast<double>(stored);
}

} // namespace

QuorvelCore::QuorvelCore(float sampleRate)
    : sampleRate_(sampleRate),
      grainSize_(std::numeric_limits<float>::quiet_NaN()),
      density_(1.0f),
      speed_(1.0f),
      speedRaw_(static_cast<float>(0.9 / 4.9)),
      ringSize_(3 * static_cast<std::uint32_t>(sampleRate)),
      grainCapacity_(static_cast<std::uint32_t>(0.3 * static_cast<double>(sampleRate))),
      grainLength_(std::min<std::uint32_t>(16000, grainCapacity_)),
      pitch_(std::numeric_limits<float>::quiet_NaN()),
      playbackRate_(1.0f)
{
    envelope_ = new float[grainCapacity_]();
    shapeCurve_ = new float[grainCapacity_]();
    ringBuffer_ = new float[ringSize_]();
    grainBuffer_ = new float[grainCapacity_]();
    phaseBuffer_ = new float[grainCapacity_]();
    stepBuffer_ = new double[grainCapacity_]();
    shifter_ = new FrequencyShifter(sampleRate);
    shifter_->allocateFFTBuffer(grainCapacity_);
    random_ = new gaussianRndGen;
}

QuorvelCore::~QuorvelCore()
{
    delete random_;
    delete shifter_;
    delete[] stepBuffer_;
    delete[] phaseBuffer_;
    delete[] grainBuffer_;
    delete[] ringBuffer_;
    delete[] shapeCurve_;
    delete[] envelope_;
}

// --- Timing -----------------------------------------------------------------------

void QuorvelCore::setInterval(double value)
{
    grainInterval_ = std::max<std::uint32_t>(1, truncU32(value));
}

std::uint32_t QuorvelCore::quantizeIndex() const
{
    const float q = std::floor(speedRaw_ * 16.0f);
    if (!(q >= 0.0f))
        return 0;
    return q > 16.0f ? 16 : static_cast<std::uint32_t>(q);
}

std::uint32_t QuorvelCore::plainInterval() const
{
    return std::max<std::uint32_t>(1, truncU32(static_cast<float>(grainAdvance_) / speed_));
}

std::uint32_t QuorvelCore::quantizedInterval() const
{
    return std::max<std::uint32_t>(
        1, truncU32(static_cast<float>(grainAdvance_) / kSyncSpeed[quantizeIndex()]));
}

void QuorvelCore::applyPlainTiming(double halfLength)
{
    grainAdvance_ = truncU32(halfLength / static_cast<double>(density_));
    grainInterval_ = quantize_ ? quantizedInterval() : plainInterval();
}

void QuorvelCore::applyGrainSizeTiming()
{
    const double n = static_cast<double>(grainLength_);
    if (granularMode_) {
        grainAdvance_ = truncU32(0.1 * n / static_cast<double>(density_));
        setInterval(0.25 * n / static_cast<double>(speed_));
    } else {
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
    if (v * v == grainSize_)
        return;
    grainSize_ = v * v;
    const double square = static_cast<double>(v) * static_cast<double>(v);
    const double length =
        std::floor((square * 290.0 + 10.0) * static_cast<double>(sampleRate_) / 1000.0);
    grainLength_ = std::min(truncU32(length), grainCapacity_);
    applyGrainSizeTiming();
    if (grainLength_ != lastGrainLength_) {
        lastGrainLength_ = grainLength_;
        grainLengthChanged_ = true;
    }
}

void QuorvelCore::setDensity(float v)
{
    const double square = static_cast<double>(v) * static_cast<double>(v);
    density_ = static_cast<float>(granularMode_ ? square * 15.75 + 0.25 : square * 3.75 + 0.25);
    applyDensityTiming();
}

void QuorvelCore::setSpeed(float v)
{
    speedRaw_ = v * v;
    speed_ = static_cast<float>(static_cast<double>(speedScale_ * speedRaw_) + 0.1);
    const double n = static_cast<double>(grainLength_);
    if (granularMode_) {
        setInterval(0.25 * n / static_cast<double>(speed_));
    } else if (!quantize_) {
        grainInterval_ = plainInterval();
    } else {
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
    if (on && !granularMode_)
        grainInterval_ = quantizedInterval();
}

// --- Other controls ---------------------------------------------------------------

void QuorvelCore::setEType(float v)
{
    if (v == eType_)
        return;
    eType_ = v;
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
    loopLength_ = i - loopStart_;
    loopChanged_ = true;
}

void QuorvelCore::setAudioData(const float* data, std::uint32_t frames)
{
    sampleData_ = data;
    sampleFrames_ = frames;
    loopStop_ = frames;
    std::fill_n(ringBuffer_, ringSize_, 0.0f);
    ringSilent_ = true;
}

void QuorvelCore::reset()
{
    ringRead_ = 0;
    ringWrite_ = 0;
    nextGrainOffset_ = 0;
    std::fill_n(ringBuffer_, ringSize_, 0.0f);
    ringSilent_ = true;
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
    return sampleData_ != nullptr && loopStart_ < loopStop_ && loopStop_ <= sampleFrames_;
}

void QuorvelCore::render(float* out, std::uint32_t frames)
{
    // The ring must hold a whole block plus the longest grain; longer blocks are
    // rendered in parts.
    const std::uint32_t longest = ringSize_ - grainCapacity_;
    do {
        const std::uint32_t part = std::min(frames, longest);
        renderBlock(out, part);
        out += part;
        frames -= part;
    } while (frames > 0);
}

void QuorvelCore::silenceBlock(float* out, std::uint32_t frames)
{
    if (!ringSilent_) {
        std::fill_n(ringBuffer_, ringSize_, 0.0f);
        ringSilent_ = true;
    }
    std::fill_n(out, frames, 0.0f);
}

void QuorvelCore::renderBlock(float* out, std::uint32_t frames)
{
    if (grainLengthChanged_ || eTypeChanged_) {
        buildGrainEnvelope(envelope_, shapeCurve_, grainLength_, eType_);
        grainLengthChanged_ = false;
        eTypeChanged_ = false;
    }
    loopLength_ = loopStop_ - loopStart_;
    // The edge fade follows the play region on every read, so a changed region needs
    // no work on the data itself.
    loopChanged_ = false;

    if (!regionPlayable()) {
        silenceBlock(out, frames);
        return;
    }
    fade_.setRegion(loopStart_, loopStop_);

    const float n = static_cast<float>(grainLength_);
    const float interval = static_cast<float>(grainInterval_);
    const float gain = static_cast<float>(0.5 * static_cast<double>(std::min(n, interval)) /
                                          static_cast<double>(std::max(n, interval)));

    while (nextGrainOffset_ < static_cast<std::int64_t>(frames) && !finished_)
        startGrain(gain);

    if (finished_) {
        silenceBlock(out, frames);
        return;
    }

    nextGrainOffset_ = std::max<std::int64_t>(nextGrainOffset_ - frames, 0);
    if (frames == 0)
        return;
    std::uint32_t r = ringRead_ > ringSize_ - 1 ? ringRead_ - ringSize_ : ringRead_;
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t run = std::min(frames - done, ringSize_ - r);
        std::memcpy(out + done, ringBuffer_ + r, run * sizeof(float));
        std::memset(ringBuffer_ + r, 0, run * sizeof(float));
        done += run;
        r += run;
        if (done < frames)
            r = 0;
    }
    ringRead_ = r;
}

std::uint32_t QuorvelCore::wrapIndex(std::uint32_t i) const
{
    return ((i % loopStop_) % loopLength_) + loopStart_;
}

void QuorvelCore::startGrain(float gain)
{
    std::int64_t p = readPosition_;
    if (p > static_cast<std::int64_t>(loopStop_ - 1u))
        p = ((p % loopStop_) % loopLength_) + loopStart_;
    if (p < 0)
        p = 0;
    else if (p > static_cast<std::int64_t>(sampleFrames_) - 1)
        p = loopStart_;
    readPosition_ = p;

    const std::uint32_t n = grainLength_;
    buildGrain(p);
    readPosition_ = nextStart(p);
    if (dryWet_ > 0.0f)
        shifter_->process(envelope_, grainBuffer_, n);
    addGrainToRing(n, gain);

    nextGrainOffset_ += grainInterval_;
    ringWrite_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ringWrite_) + grainInterval_) %
                                            ringSize_);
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

bool QuorvelCore::grainReadsPlainData(float x0, std::uint32_t n) const
{
    const float rate = playbackRate_;
    if (!(rate >= 0.0f && rate <= std::numeric_limits<float>::max()))
        return false;
    const float xLast = static_cast<float>(n - 1) * rate + x0;
    if (!(xLast < 2147483648.0f))
        return false;
    const std::uint32_t first = static_cast<std::uint32_t>(x0);
    const std::uint32_t last = static_cast<std::uint32_t>(xLast) + 1;
    return last <= loopStop_ - 1 && fade_.untouched(first, last);
}

void QuorvelCore::buildGrain(std::int64_t start)
{
    const std::uint32_t n = grainLength_;
    if (n == 0)
        return;
    if (grainReadsPlainData(static_cast<float>(start), n))
        readGrain<true>(start, n);
    else
        readGrain<false>(start, n);

    const bool phaseMoves = static_cast<float>(modPitch_ / sampleRate_) != 0.0f ||
                            static_cast<double>(modPhase_) > kTwoPi;
    if (modDepth_ == 0.0f) {
        if (phaseMoves)
            modulate<ModMode::phaseOnly>(n);
    } else {
        phaseMoves ? modulate<ModMode::full>(n) : modulate<ModMode::fixedPhase>(n);
    }
}

// Reads one grain, interpolated and enveloped, into the grain buffer. `plain` grains
// read the data directly: no index of theirs wraps, ends playback or lies in a fade.
template <bool plain>
void QuorvelCore::readGrain(std::int64_t start, std::uint32_t n)
{
    const float x0 = static_cast<float>(start);
    const float rate = playbackRate_;
    const float* __restrict data = sampleData_;
    const float* __restrict env = envelope_;
    float* __restrict grain = grainBuffer_;

    if constexpr (plain) {
        std::uint32_t k = 0;
#if defined(__SSE2__)
        // Four frames at a time with the same single-precision steps; each frame's two
        // neighbouring samples come in one 64-bit load.
        const __m128 rates = _mm_set1_ps(rate);
        const __m128 starts = _mm_set1_ps(x0);
        const __m128 ones = _mm_set1_ps(1.0f);
        const __m128 fours = _mm_set1_ps(4.0f);
        __m128 ks = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        const auto pair = [data](std::int32_t i) {
            double bits;
            std::memcpy(&bits, data + i, sizeof bits);
            return _mm_castpd_ps(_mm_set_sd(bits));
        };
        for (; k + 4 <= n; k += 4) {
            const __m128 x = _mm_add_ps(_mm_mul_ps(ks, rates), starts);
            const __m128i i0 = _mm_cvttps_epi32(x);
            const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(i0));
            const __m128 ab = _mm_movelh_ps(pair(_mm_cvtsi128_si32(i0)),
                                            pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 1))));
            const __m128 cd = _mm_movelh_ps(pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 2))),
                                            pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i0, 3))));
            const __m128 d0 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 d1 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(frac, d1), _mm_mul_ps(_mm_sub_ps(ones, frac), d0));
            _mm_storeu_ps(grain + k, _mm_mul_ps(mixed, _mm_loadu_ps(env + k)));
            ks = _mm_add_ps(ks, fours);
        }
#endif
        for (; k < n; ++k) {
            const float x = static_cast<float>(k) * rate + x0;
            const std::int32_t i0 = static_cast<std::int32_t>(x);
            const float frac = x - static_cast<float>(i0);
            grain[k] = (frac * data[i0 + 1] + (1.0f - frac) * data[i0]) * env[k];
        }
    } else {
        const std::uint32_t last = loopStop_ - 1;
        for (std::uint32_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(k) * rate + x0;
            std::uint32_t i0 = 0;
            float frac = 0.0f;
            // Positions outside the index range (reachable only from control values far
            // outside their ranges) read at its ends, unweighted.
            if (x >= 0.0f && x < 4294967296.0f) {
                i0 = static_cast<std::uint32_t>(x);
                frac = x - static_cast<float>(i0);
            } else if (x >= 4294967296.0f) {
                i0 = std::numeric_limits<std::uint32_t>::max();
            }
            std::uint32_t i1 = i0 + 1;
            if (i0 > last) {
                if (!loopActive_)
                    finished_ = true;
                i0 = wrapIndex(i0);
            }
            if (i1 > last)
                i1 = wrapIndex(i1);
            grain[k] = (frac * fade_.read(data, i1) + (1.0f - frac) * fade_.read(data, i0)) * env[k];
        }
    }
}

// Ring modulation of the grain in place. With a depth of 0 the output is the input
// exactly (sin·s·0 only adds a zero), so only the phase advances; with a frequency of
// 0 the phase stands still and the sine is one number for the whole grain.
template <QuorvelCore::ModMode mode>
void QuorvelCore::modulate(std::uint32_t n)
{
    float* __restrict grain = grainBuffer_;
    const float depth = modDepth_;
    const float dry = 1.0f - depth;
    if constexpr (mode == ModMode::fixedPhase) {
        const float sine = std::sin(modPhase_);
        for (std::uint32_t k = 0; k < n; ++k)
            grain[k] = sine * grain[k] * depth + dry * grain[k];
        return;
    }

    // The phase steps depend only on the grain, so they are computed ahead and the
    // recursion itself is left with one addition and one rounding per frame.
    const float q = std::sqrt(static_cast<float>(std::min(1.0, static_cast<double>(modSmooth_) + 0.001)));
    const double qd = static_cast<double>(q);
    const double omega = static_cast<double>(modPitch_ / sampleRate_) * kTwoPi;
    const double steady = qd * omega;
    const double follow = (1.0 - qd) * kTwoPi;
    double* __restrict steps = stepBuffer_;
    for (std::uint32_t k = 0; k < n; ++k)
        steps[k] = qd * (steady + follow * static_cast<double>(std::fabs(grain[k])) * omega);

    float* __restrict phases = phaseBuffer_;
    double phase = static_cast<double>(modPhase_);
    if (risingPhaseStaysNormal(qd * steady, modPhase_)) {
#if defined(__SSE2__)
        // double(float(x)) done on the bits, which for a magnitude in the normal single
        // range is the same rounding to nearest, ties to even, without the two
        // conversions that would otherwise hold up every step of the recursion.
        const __m128i half = _mm_set1_epi64x(0x0FFFFFFF);
        const __m128i lowest = _mm_set1_epi64x(1);
        const __m128i kept = _mm_set1_epi64x(~0x1FFFFFFFll);
        const __m128d turn = _mm_set_sd(kTwoPi);
        __m128d value = _mm_set_sd(phase);
        for (std::uint32_t k = 0; k < n; ++k) {
            const __m128i bits = _mm_castpd_si128(_mm_add_sd(value, _mm_load_sd(steps + k)));
            const __m128i up = _mm_and_si128(_mm_srli_epi64(bits, 29), lowest);
            value = _mm_castsi128_pd(_mm_and_si128(_mm_add_epi64(_mm_add_epi64(bits, half), up), kept));
            if (_mm_comigt_sd(value, turn))
                value = _mm_set_sd(wrappedPhase(_mm_cvtsd_f64(value)));
            if constexpr (mode == ModMode::full)
                phases[k] = static_cast<float>(_mm_cvtsd_f64(value));
        }
        phase = _mm_cvtsd_f64(value);
#else
        for (std::uint32_t k = 0; k < n; ++k) {
            phase = static_cast<double>(static_cast<float>(phase + steps[k]));
            if (phase > kTwoPi)
                phase = wrappedPhase(phase);
            if constexpr (mode == ModMode::full)
                phases[k] = static_cast<float>(phase);
        }
#endif
    } else {
        for (std::uint32_t k = 0; k < n; ++k) {
            float stored = static_cast<float>(phase + steps[k]);
            if (static_cast<double>(stored) > kTwoPi)
                stored = static_cast<float>(static_cast<double>(stored) - kTwoPi);
            // A phase driven past the single range restarts rather than turn to NaN.
            if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
                stored = 0.0f;
            phase = static_cast<double>(stored);
            if constexpr (mode == ModMode::full)
                phases[k] = stored;
        }
    }
    modPhase_ = static_cast<float>(phase);

    if constexpr (mode == ModMode::full) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const float s = grain[k];
            grain[k] = std::sin(phases[k]) * s * depth + dry * s;
        }
    }
}

void QuorvelCore::addGrainToRing(std::uint32_t n, float gain)
{
    if (n == 0)
        return;
    ringSilent_ = false;
    const std::size_t first = std::min(n, ringSize_ - ringWrite_);
    float* __restrict head = ringBuffer_ + ringWrite_;
    float* __restrict wrapped = ringBuffer_ - first;   // wrapped[k] is ring[k - first]
    const float* __restrict grain = grainBuffer_;
    if (!grainReverse_) {
        for (std::size_t k = 0; k < first; ++k)
            head[k] += grain[k] * gain;
        for (std::size_t k = first; k < n; ++k)
            wrapped[k] += grain[k] * gain;
    } else {
        const float* __restrict back = grain + (n - 1);
        for (std::size_t k = 0; k < first; ++k)
            head[k] += back[-static_cast<std::ptrdiff_t>(k)] * gain;
        for (std::size_t k = first; k < n; ++k)
            wrapped[k] += back[-static_cast<std::ptrdiff_t>(k)] * gain;
    }
}

} // namespace quorvel
