#include "engine/ModulatorPhase.h"

#include <bit>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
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

// Steps rounded and summed together; a block at a time keeps the checks out of the
// loop.
constexpr std::uint32_t kBlock = 16;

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
// the single grid. A block stops the run when a step is too large for the lanes, lies
// exactly halfway between two single steps (where the rounding of the sum depends on
// the phase itself), or the sum would leave the binade.
using RunFunction = void (*)(const ModulatorSteps&, GridRun&);

void commitBlock(GridRun& run, const std::int64_t* grid, std::int64_t total)
{
    if (run.phases != nullptr) {
        for (std::uint32_t j = 0; j < kBlock; ++j) {
            run.m += grid[j];
            run.phases[run.k + j] = static_cast<float>(run.m) * run.unit;
        }
    } else {
        run.m += total;
    }
    run.k += kBlock;
}

#if !defined(QUORVEL_PHASE_SSE2)
void runPortable(const ModulatorSteps& steps, GridRun& run)
{
    std::int64_t grid[kBlock];
    while (run.k + kBlock <= run.n) {
        std::int64_t sum = 0;
        bool usable = true;
        for (std::uint32_t j = 0; j < kBlock; ++j) {
            const double x = steps[run.k + j] * run.scale;
            usable = usable && x < 0x1p51;
            const std::int64_t d = std::bit_cast<std::int64_t>(x + kRounder) - kRounderBits;
            usable = usable && (d & kBelowFloatStep) != kHalfFloatStep;
            grid[j] = (d + kHalfFloatStep) >> kExtraBits;
            sum += grid[j];
        }
        if (!usable || run.m + sum >= run.limit)
            return;
        commitBlock(run, grid, sum);
    }
}

const RunFunction runGrid = runPortable;
#else
void runSse2(const ModulatorSteps& steps, GridRun& run)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d follow = _mm_set1_pd(steps.follow);
    const __m128d omega = _mm_set1_pd(steps.omega);
    const __m128d steady = _mm_set1_pd(steps.steady);
    const __m128d q = _mm_set1_pd(steps.q * run.scale);
    const __m128d rounder = _mm_set1_pd(kRounder);
    const __m128d limit = _mm_set1_pd(0x1p51);
    const __m128i rounderBits = _mm_set1_epi64x(kRounderBits);
    const __m128i half = _mm_set1_epi64x(kHalfFloatStep);
    const __m128i below = _mm_set1_epi64x(kBelowFloatStep);
    alignas(16) std::int64_t grid[kBlock];
    while (run.k + kBlock <= run.n) {
        const float* grain = steps.grain + run.k;
        __m128i sum = _mm_setzero_si128();
        __m128i ties = _mm_setzero_si128();
        __m128d large = _mm_setzero_pd();
        for (std::uint32_t j = 0; j < kBlock; j += 2) {
            const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(grain + j)));
            const __m128d level = _mm_andnot_pd(sign, _mm_cvtps_pd(two));
            const __m128d x = _mm_mul_pd(q, _mm_add_pd(steady, _mm_mul_pd(_mm_mul_pd(follow, level), omega)));
            large = _mm_or_pd(large, _mm_cmpnlt_pd(x, limit));
            const __m128i d = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(x, rounder)), rounderBits);
            // The masked value fits the low half of each lane, so comparing halves is enough.
            ties = _mm_or_si128(ties, _mm_cmpeq_epi32(_mm_and_si128(d, below), half));
            const __m128i increment = _mm_srli_epi64(_mm_add_epi64(d, half), kExtraBits);
            sum = _mm_add_epi64(sum, increment);
            _mm_store_si128(reinterpret_cast<__m128i*>(grid + j), increment);
        }
        const std::int64_t total = _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
        if ((_mm_movemask_pd(large) | (_mm_movemask_epi8(ties) & 0x0F0F)) != 0 || run.m + total >= run.limit)
            return;
        commitBlock(run, grid, total);
    }
}

__attribute__((target("avx2"))) void runAvx2(const ModulatorSteps& steps, GridRun& run)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d follow = _mm256_set1_pd(steps.follow);
    const __m256d omega = _mm256_set1_pd(steps.omega);
    const __m256d steady = _mm256_set1_pd(steps.steady);
    const __m256d q = _mm256_set1_pd(steps.q * run.scale);
    const __m256d rounder = _mm256_set1_pd(kRounder);
    const __m256d limit = _mm256_set1_pd(0x1p51);
    const __m256i rounderBits = _mm256_set1_epi64x(kRounderBits);
    const __m256i half = _mm256_set1_epi64x(kHalfFloatStep);
    const __m256i below = _mm256_set1_epi64x(kBelowFloatStep);
    alignas(32) std::int64_t grid[kBlock];
    while (run.k + kBlock <= run.n) {
        const float* grain = steps.grain + run.k;
        __m256i sum = _mm256_setzero_si256();
        __m256i ties = _mm256_setzero_si256();
        __m256d large = _mm256_setzero_pd();
        for (std::uint32_t j = 0; j < kBlock; j += 4) {
            const __m256d level = _mm256_andnot_pd(sign, _mm256_cvtps_pd(_mm_loadu_ps(grain + j)));
            const __m256d x =
                _mm256_mul_pd(q, _mm256_add_pd(steady, _mm256_mul_pd(_mm256_mul_pd(follow, level), omega)));
            large = _mm256_or_pd(large, _mm256_cmp_pd(x, limit, _CMP_NLT_UQ));
            const __m256i d = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, rounder)), rounderBits);
            ties = _mm256_or_si256(ties, _mm256_cmpeq_epi64(_mm256_and_si256(d, below), half));
            const __m256i increment = _mm256_srli_epi64(_mm256_add_epi64(d, half), kExtraBits);
            sum = _mm256_add_epi64(sum, increment);
            _mm256_store_si256(reinterpret_cast<__m256i*>(grid + j), increment);
        }
        const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        const std::int64_t total = _mm_cvtsi128_si64(pair) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair));
        const int flags = _mm256_movemask_pd(large) | _mm256_movemask_pd(_mm256_castsi256_pd(ties));
        if (flags != 0 || run.m + total >= run.limit)
            return;
        commitBlock(run, grid, total);
    }
}

const RunFunction runGrid = __builtin_cpu_supports("avx2") ? runAvx2 : runSse2;
#endif

template <bool keepPhases>
double advance(double phase, const ModulatorSteps& steps, float* phases, std::uint32_t n)
{
    std::uint32_t k = 0;
    std::uint32_t oneByOne = 0;   // frames left to step one at a time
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
            limit = static_cast<std::int64_t>(std::floor(kTwoPi / u)) + 1;
        else if (e > 2)
            limit = 0;
        const std::uint32_t from = k;

        GridRun run{k, n, scale, m, limit, keepPhases ? phases : nullptr, uf};
        runGrid(steps, run);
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
        if (k - from <= kBlock)
            oneByOne = kOneByOneRun;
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
