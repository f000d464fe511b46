#include "engine/ModulatorPhase.h"

#include <bit>
#include <cmath>
#include <limits>

// QUORVEL_PORTABLE_KERNELS builds the plain C++ path alone, QUORVEL_BASELINE_KERNELS
// the SSE2 path alone (tests run them on any machine).
#if defined(__x86_64__) && !defined(QUORVEL_PORTABLE_KERNELS)
#include <immintrin.h>
#define QUORVEL_PHASE_SSE2 1
#endif

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

// 1.5 · 2^52: added to a double in [0, 2^51) it leaves that double rounded to a whole
// number (to nearest, ties to even) in the low bits of its own.
constexpr double kRounder = 6755399441055744.0;
constexpr std::int64_t kRounderBits = std::bit_cast<std::int64_t>(kRounder);

// A double carries 29 more fraction bits than a single: the float grid of a binade
// is 2^29 steps of the double grid.
constexpr int kExtraBits = 29;
constexpr std::int64_t kHalfFloatStep = std::int64_t{1} << (kExtraBits - 1);
constexpr std::int64_t kBelowFloatStep = (std::int64_t{1} << kExtraBits) - 1;

// Added to a step x of the binade's double grid, 1.5 · 2^52 + 2^28 leaves in the low
// bits of the sum round(x) (to nearest, ties to even, as the double sum rounds it) plus
// half a single step, while the sum stays below 2^53: shifted down by 29 bits that is the
// step on the single grid rounded up at halfway, plus kGridBias (the rounder's own low
// 29 bits are zero), and the low 29 bits are all zero exactly at halfway. A sum from
// 2^53 on (a step of about 2^51, infinite or NaN) shifts down to at least kGridBias +
// 2^22, so a block whose steps add up to less than 2^22 single steps has none of those.
constexpr double kGridRounder = kRounder + static_cast<double>(kHalfFloatStep);
constexpr std::int64_t kGridBias = kRounderBits >> kExtraBits;
constexpr std::int64_t kBlockSumBound = std::int64_t{1} << 22;

// Steps rounded and summed together; a block at a time keeps the checks out of the
// loop. Wanting the phase at the end only, the blocks are longer: there is less to
// check per frame, and a block that fails costs no more than a few frames one at a time.
constexpr std::uint32_t kKeptBlock = 16;
constexpr std::uint32_t kFinalBlock = 32;
// The single-precision final run checks less per frame, and takes a binade's last
// frames eight at a time, so its blocks are longer still.
constexpr std::uint32_t kFmaFinalBlock = 64;

// The first m past 2π in the binade [4, 8), whose single grid is 2^-21.
constexpr std::int64_t kTwoPiLimit = static_cast<std::int64_t>(kTwoPi * 0x1p21) + 1;

// Frames stepped one at a time after a binade that lasted no longer than a block.
constexpr std::uint32_t kOneByOneRun = 64;

double wrappedPhase(double phase)
{
    float stored = static_cast<float>(phase - kTwoPi);
    if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
        stored = 0.0f;
    return static_cast<double>(stored);
}

double exactStep(double phase, double step)
{
    const double next = static_cast<double>(static_cast<float>(phase + step));
    return next > kTwoPi ? wrappedPhase(next) : next;
}

// The frames of one binade: from `k` on, whole blocks while none leaves the binade.
struct GridRun {
    std::uint32_t k;
    std::uint32_t n;
    double scale;        // 2^(52 − e): steps in units of the binade's double grid
    std::int64_t m;      // the phase in steps of the single grid
    std::int64_t limit;  // the first m outside the binade, or past 2π
    float* phases;       // null: only the phase at the end is wanted
    float unit;          // the single grid
};

// Every step of a block is taken to the binade's double grid as the double sum would
// round it (exact: it is a multiplication by a power of two, folded into q), then to
// the single grid. A block stops the run when a step lies exactly halfway between two
// single steps (where the rounding of the sum depends on the phase itself), when the
// steps add up to kBlockSumBound or more (steps too large for the lanes among them), or
// when the sum would leave the binade.
using RunFunction = void (*)(const ModulatorSteps&, GridRun&);

// `biased` holds each step on the single grid plus kGridBias, `total` their sum less
// the bias. True when the block is taken.
bool commitBlock(GridRun& run, const std::int64_t* biased, std::int64_t total, bool tie, std::uint32_t block)
{
    if (tie || total >= kBlockSumBound || run.m + total >= run.limit)
        return false;
    if (run.phases != nullptr) {
        for (std::uint32_t j = 0; j < block; ++j) {
            run.m += biased[j] - kGridBias;
            run.phases[run.k + j] = static_cast<float>(run.m) * run.unit;
        }
    } else {
        run.m += total;
    }
    run.k += block;
    return true;
}

#if !defined(QUORVEL_PHASE_SSE2)
template <bool keep>
void runPortable(const ModulatorSteps& steps, GridRun& run)
{
    constexpr std::uint32_t block = keep ? kKeptBlock : kFinalBlock;
    std::int64_t grid[block];
    while (run.k + block <= run.n) {
        std::int64_t sum = 0;
        bool tie = false;
        for (std::uint32_t j = 0; j < block; ++j) {
            const double x = steps[run.k + j] * run.scale;
            const auto b = std::bit_cast<std::uint64_t>(x + kGridRounder);
            tie = tie || (b & kBelowFloatStep) == 0;
            grid[j] = static_cast<std::int64_t>(b >> kExtraBits);
            sum += grid[j];
        }
        if (!commitBlock(run, grid, sum - std::int64_t{block} * kGridBias, tie, block))
            return;
    }
}

const RunFunction runKept = runPortable<true>;
const std::uint32_t kShortFinalBinade = kFinalBlock;
const RunFunction runFinal = runPortable<false>;
#else
template <bool keep>
void runSse2(const ModulatorSteps& steps, GridRun& run)
{
    constexpr std::uint32_t block = keep ? kKeptBlock : kFinalBlock;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d follow = _mm_set1_pd(steps.follow);
    const __m128d omega = _mm_set1_pd(steps.omega);
    const __m128d steady = _mm_set1_pd(steps.steady);
    const __m128d q = _mm_set1_pd(steps.q * run.scale);
    const __m128d rounder = _mm_set1_pd(kGridRounder);
    const __m128i below = _mm_set1_epi64x(kBelowFloatStep);
    const __m128i zero = _mm_setzero_si128();
    alignas(16) std::int64_t grid[block];
    while (run.k + block <= run.n) {
        const float* grain = steps.grain + run.k;
        __m128i sum = _mm_setzero_si128();
        __m128i ties = _mm_setzero_si128();
        for (std::uint32_t j = 0; j < block; j += 2) {
            const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(grain + j)));
            const __m128d level = _mm_andnot_pd(sign, _mm_cvtps_pd(two));
            const __m128d x = _mm_mul_pd(q, _mm_add_pd(steady, _mm_mul_pd(_mm_mul_pd(follow, level), omega)));
            const __m128i b = _mm_castpd_si128(_mm_add_pd(x, rounder));
            // The masked value fits the low half of each lane, so comparing halves is enough.
            ties = _mm_or_si128(ties, _mm_cmpeq_epi32(_mm_and_si128(b, below), zero));
            const __m128i increment = _mm_srli_epi64(b, kExtraBits);
            sum = _mm_add_epi64(sum, increment);
            if constexpr (keep)
                _mm_store_si128(reinterpret_cast<__m128i*>(grid + j), increment);
        }
        const std::int64_t total = _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
        if (!commitBlock(run, grid, total - std::int64_t{block} * kGridBias, (_mm_movemask_epi8(ties) & 0x0F0F) != 0,
                         block))
            return;
    }
}

struct Avx2Steps {
    __m256d follow, omega, steady, q;
};

// Frames [0, length) of a block from `grain` on, four at a time: true when one of
// their steps lies halfway; `total` gets the sum of the steps on the single grid and,
// when keeping phases, `grid` each step plus kGridBias.
template <bool keep>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline bool
gridBlockAvx2(const Avx2Steps& c, const float* grain, std::uint32_t length, std::int64_t* grid, std::int64_t& total)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d rounder = _mm256_set1_pd(kGridRounder);
    const __m256i below = _mm256_set1_epi64x(kBelowFloatStep);
    __m256i sum = _mm256_setzero_si256();
    __m256i least = _mm256_set1_epi32(-1);
    for (std::uint32_t j = 0; j < length; j += 4) {
        const __m256d level = _mm256_andnot_pd(sign, _mm256_cvtps_pd(_mm_loadu_ps(grain + j)));
        const __m256d x =
            _mm256_mul_pd(c.q, _mm256_add_pd(c.steady, _mm256_mul_pd(_mm256_mul_pd(c.follow, level), c.omega)));
        const __m256i b = _mm256_castpd_si256(_mm256_add_pd(x, rounder));
        // The masked value fits the low half of each lane: its least over the block is
        // zero in some lane exactly when a step lies halfway.
        least = _mm256_min_epu32(least, _mm256_and_si256(b, below));
        const __m256i increment = _mm256_srli_epi64(b, kExtraBits);
        sum = _mm256_add_epi64(sum, increment);
        if constexpr (keep)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(grid + j), increment);
    }
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    total = _mm_cvtsi128_si64(pair) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)) -
            std::int64_t{length} * kGridBias;
    return (_mm256_movemask_epi8(_mm256_cmpeq_epi32(least, _mm256_setzero_si256())) & 0x0F0F0F0F) != 0;
}

// The frames left after the whole blocks, in fours, as one shorter block.
template <bool keep>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
runRestAvx2(const Avx2Steps& c, const ModulatorSteps& steps, GridRun& run, std::int64_t* grid)
{
    const std::uint32_t rest = (run.n - run.k) & ~3u;
    if (rest > 0) {
        std::int64_t total = 0;
        const bool tie = gridBlockAvx2<keep>(c, steps.grain + run.k, rest, grid, total);
        commitBlock(run, grid, total, tie, rest);
    }
}

// Whole blocks, then the frames left in fours as one shorter block.
template <bool keep>
__attribute__((target("avx2"))) void runAvx2(const ModulatorSteps& steps, GridRun& run)
{
    constexpr std::uint32_t block = keep ? kKeptBlock : kFinalBlock;
    const Avx2Steps c{_mm256_set1_pd(steps.follow), _mm256_set1_pd(steps.omega), _mm256_set1_pd(steps.steady),
                      _mm256_set1_pd(steps.q * run.scale)};
    std::int64_t grid[block];
    std::int64_t total = 0;
    while (run.k + block <= run.n) {
        const bool tie = gridBlockAvx2<keep>(c, steps.grain + run.k, block, grid, total);
        if (!commitBlock(run, grid, total, tie, block))
            return;
    }
    runRestAvx2<keep>(c, steps, run, grid);
}

// With only the final phase wanted, each step is first taken to the single grid in
// single precision, y' = B'·|s| + A' with A = q·steady and B = q·follow·omega scaled to
// the single grid and rounded to single, in one fused multiply-add. Three roundings of
// 2^-24 each (A', B', the sum) put y' within y'·2^-23·(1 + 2^-21) + 2^-30 of the step the
// double sum rounds to; where that interval holds no half step, the nearest whole number
// to y' is the step on the single grid, and no step lies halfway. Every lane of a block
// is checked so, with room to spare (kNearHalf); a block with a lane too close to halfway
// (a few in a hundred at the usual steps), or a step of 2^22 single steps or more, is
// taken in double as above.
constexpr float kApproxSlope = 0x1.00001p-23f;
constexpr float kNearHalf = 0.5f - 0x1p-20f;

// A' and B' as singles, or false when either would be a subnormal single: the bound
// above takes them for normal numbers, and a processor set to flush subnormals (as
// audio threads often are) would make them 0.
bool singleStepTerms(const ModulatorSteps& steps, double q, float& offset, float& slope)
{
    const double a = q * steps.steady * 0x1p-29;
    const double b = q * steps.follow * steps.omega * 0x1p-29;
    const auto usable = [](double v) { return v == 0.0 || !(v < static_cast<double>(std::numeric_limits<float>::min())); };
    offset = static_cast<float>(a);
    slope = static_cast<float>(b);
    return usable(a) && usable(b);
}

// What both single-precision runs work with: the double-precision steps for the blocks
// they hand back, and A', B' with the constants of the closeness check.
struct Avx2SingleSteps {
    Avx2Steps exact;
    __m256 offset, slope, magnitude, margin, nearHalf;
};

// False when A' or B' would be subnormal: the run is then taken in double alone.
__attribute__((target("avx2"))) bool makeSingleSteps(const ModulatorSteps& steps, double q, Avx2SingleSteps& s)
{
    float offset, slope;
    if (!singleStepTerms(steps, q, offset, slope))
        return false;
    s.exact = Avx2Steps{_mm256_set1_pd(steps.follow), _mm256_set1_pd(steps.omega), _mm256_set1_pd(steps.steady),
                        _mm256_set1_pd(q)};
    s.offset = _mm256_set1_ps(offset);
    s.slope = _mm256_set1_ps(slope);
    s.magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    s.margin = _mm256_set1_ps(kApproxSlope);
    s.nearHalf = _mm256_set1_ps(kNearHalf);
    return true;
}

// The steps of eight frames from `grain` on, on the single grid; a lane too close to
// halfway (or unordered: an infinite or NaN step) is marked in `close`.
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline __m256i
singleGridSteps(const Avx2SingleSteps& s, const float* grain, __m256& close)
{
    const __m256 level = _mm256_and_ps(s.magnitude, _mm256_loadu_ps(grain));
    const __m256 y = _mm256_fmadd_ps(s.slope, level, s.offset);
    const __m256i whole = _mm256_cvtps_epi32(y);
    const __m256 off = _mm256_and_ps(s.magnitude, _mm256_sub_ps(y, _mm256_cvtepi32_ps(whole)));
    close = _mm256_or_ps(close, _mm256_cmp_ps(_mm256_fmadd_ps(y, s.margin, off), s.nearHalf, _CMP_NLT_UQ));
    return whole;
}

__attribute__((target("avx2,fma"))) void runAvx2FmaFinal(const ModulatorSteps& steps, GridRun& run)
{
    constexpr std::uint32_t block = kFmaFinalBlock;
    Avx2SingleSteps s;
    if (!makeSingleSteps(steps, steps.q * run.scale, s)) {
        runAvx2<false>(steps, run);
        return;
    }
    while (run.k + block <= run.n) {
        const float* grain = steps.grain + run.k;
        __m256i sum = _mm256_setzero_si256();
        __m256 close = _mm256_setzero_ps();
        for (std::uint32_t j = 0; j < block; j += 8)
            sum = _mm256_add_epi32(sum, singleGridSteps(s, grain + j, close));
        std::int64_t total;
        bool tie = false;
        if (_mm256_movemask_ps(close) == 0) {
            const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
            const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
            total = static_cast<std::int64_t>(_mm_cvtsi128_si32(two)) + _mm_cvtsi128_si32(_mm_srli_epi64(two, 32));
        } else {
            tie = gridBlockAvx2<false>(s.exact, grain, block, nullptr, total);
        }
        if (!commitBlock(run, nullptr, total, tie, block))
            break;
    }
    // Up to the end of the binade (or the first step too close to halfway to tell) in
    // blocks of eight, so that few of its frames are left to go one at a time.
    while (run.k + 8 <= run.n) {
        __m256 close = _mm256_setzero_ps();
        const __m256i whole = singleGridSteps(s, steps.grain + run.k, close);
        if (_mm256_movemask_ps(close) != 0)
            return;
        const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
        const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
        const std::int64_t total =
            static_cast<std::int64_t>(_mm_cvtsi128_si32(two)) + _mm_cvtsi128_si32(_mm_srli_epi64(two, 32));
        if (total >= kBlockSumBound || run.m + total >= run.limit)
            return;
        run.m += total;
        run.k += 8;
    }
    runRestAvx2<false>(s.exact, steps, run, nullptr);
}

// Lane j of the result: m plus the steps of lanes 0 … j.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i onto(__m256i steps8, __m256i m)
{
    __m256i x = _mm256_add_epi32(steps8, _mm256_slli_si256(steps8, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i low = _mm256_shuffle_epi32(x, 0xFF);
    x = _mm256_add_epi32(x, _mm256_permute2x128_si256(low, low, 0x08));
    return _mm256_add_epi32(x, m);
}

// The same with every phase kept: the steps of a block are summed lane by lane onto
// the phase (a prefix sum in eight lanes) and stored as m · u, exact below 2^24.
__attribute__((target("avx2,fma"))) void runAvx2FmaKept(const ModulatorSteps& steps, GridRun& run)
{
    constexpr std::uint32_t block = kKeptBlock;
    Avx2SingleSteps s;
    if (!makeSingleSteps(steps, steps.q * run.scale, s)) {
        runAvx2<true>(steps, run);
        return;
    }
    const __m256 unit = _mm256_set1_ps(run.unit);
    const __m256i last = _mm256_set1_epi32(7);
    std::int64_t grid[block];
    while (run.k + block <= run.n) {
        const float* grain = steps.grain + run.k;
        __m256 close = _mm256_setzero_ps();
        __m256i whole[block / 8];
        for (std::uint32_t j = 0; j < block / 8; ++j)
            whole[j] = singleGridSteps(s, grain + 8 * j, close);
        if (_mm256_movemask_ps(close) != 0) {
            std::int64_t total = 0;
            const bool tie = gridBlockAvx2<true>(s.exact, grain, block, grid, total);
            if (!commitBlock(run, grid, total, tie, block))
                return;
            continue;
        }
        // Steps below 2^22 each keep every sum within 32 bits.
        __m256i m = _mm256_set1_epi32(static_cast<std::int32_t>(run.m));
        __m256i phases[block / 8];
        for (std::uint32_t j = 0; j < block / 8; ++j) {
            phases[j] = onto(whole[j], m);
            m = _mm256_permutevar8x32_epi32(phases[j], last);
        }
        const std::int64_t total = _mm256_cvtsi256_si32(m) - run.m;
        if (total >= kBlockSumBound || run.m + total >= run.limit)
            return;
        for (std::uint32_t j = 0; j < block / 8; ++j)
            _mm256_storeu_ps(run.phases + run.k + 8 * j, _mm256_mul_ps(_mm256_cvtepi32_ps(phases[j]), unit));
        run.m += total;
        run.k += block;
    }
    runRestAvx2<true>(s.exact, steps, run, grid);
}

#if defined(QUORVEL_BASELINE_KERNELS)
const bool haveAvx2 = false;
const bool haveFma = false;
#else
const bool haveAvx2 = __builtin_cpu_supports("avx2");
const bool haveFma = haveAvx2 && __builtin_cpu_supports("fma");
#endif
const RunFunction runKept = haveFma ? runAvx2FmaKept : haveAvx2 ? runAvx2<true> : runSse2<true>;
// A binade that lasted no longer than this, wanting the final phase only, is followed
// by frames one at a time: with FMA, its last frames go eight at a time.
const std::uint32_t kShortFinalBinade = haveFma ? 8 : kFinalBlock;
const RunFunction runFinal = haveFma ? runAvx2FmaFinal : haveAvx2 ? runAvx2<false> : runSse2<false>;
#endif

template <bool keepPhases>
double advance(double phase, const ModulatorSteps& steps, float* phases, std::uint32_t n)
{
    std::uint32_t k = 0;
    std::uint32_t oneByOne = 0;   // frames left to step one at a time
    bool midway = true;           // the binade was entered before this call
    while (k < n) {
        if (oneByOne > 0 || !(phase >= static_cast<double>(std::numeric_limits<float>::min()))) {
            phase = exactStep(phase, steps[k]);
            if constexpr (keepPhases)
                phases[k] = static_cast<float>(phase);
            ++k;
            oneByOne -= oneByOne > 0 ? 1 : 0;
            continue;
        }
        // The phase is a normal single in [2^e, 2^(e+1)): m steps of the single grid
        // u = 2^(e − 23), read off its bits.
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(phase));
        const int e = static_cast<int>(bits >> 23) - 127;
        const double u = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + e - 23) << 52);
        const float uf = static_cast<float>(u);
        const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + 52 - e) << 52);
        std::int64_t m = static_cast<std::int64_t>((bits & 0x7FFFFF) | 0x800000);
        // The first m that leaves the binade or, in the binade of 2π, passes 2π.
        std::int64_t limit = std::int64_t{1} << 24;
        if (e == 2)
            limit = kTwoPiLimit;
        else if (e > 2)
            limit = 0;
        const std::uint32_t from = k;

        GridRun run{k, n, scale, m, limit, keepPhases ? phases : nullptr, uf};
        (keepPhases ? runKept : runFinal)(steps, run);
        k = run.k;
        m = run.m;
        // One frame at a time up to the one that leaves the binade.
        for (; k < n; ++k) {
            const double x = steps[k] * scale;
            if (!(x < 0x1p51))
                break;
            const std::int64_t d = std::bit_cast<std::int64_t>(x + kRounder) - kRounderBits;
            if ((d & kBelowFloatStep) == kHalfFloatStep)
                break;
            const std::int64_t next = m + ((d + kHalfFloatStep) >> kExtraBits);
            if (next >= limit)
                break;
            m = next;
            if constexpr (keepPhases)
                phases[k] = static_cast<float>(m) * uf;
        }
        phase = static_cast<double>(m) * u;
        if (k < n) {
            phase = exactStep(phase, steps[k]);
            if constexpr (keepPhases)
                phases[k] = static_cast<float>(phase);
            ++k;
        }
        // Steps so large that binades pass within a block are cheaper one at a time.
        if (!midway && k - from <= (keepPhases ? kKeptBlock : kShortFinalBinade))
            oneByOne = kOneByOneRun;
        midway = false;
    }
    return phase;
}

} // namespace

float advanceRisingPhase(float phase, const ModulatorSteps& steps, float* phases, std::uint32_t n)
{
    const double start = static_cast<double>(phase);
    return static_cast<float>(phases != nullptr ? advance<true>(start, steps, phases, n)
                                                : advance<false>(start, steps, nullptr, n));
}

} // namespace quorvel
