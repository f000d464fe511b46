#include "engine/GrainRead.h"

#include <cstring>

// QUORVEL_PORTABLE_KERNELS builds the plain C++ path alone, QUORVEL_BASELINE_KERNELS
// the SSE2 path alone (tests run them on any machine).
#if defined(__x86_64__) && !defined(QUORVEL_PORTABLE_KERNELS)
#include <immintrin.h>
#define QUORVEL_READ_SSE2 1
#endif

namespace quorvel {
namespace {

// Inlined into each vector path, so that its frames run in that path's encoding.
[[gnu::always_inline]] inline void readScalar(const StraightRead& r, std::uint32_t k, std::uint32_t end)
{
    for (; k < end; ++k) {
        const float x = static_cast<float>(k) * r.rate + r.x0;
        const std::int32_t i0 = static_cast<std::int32_t>(x);
        const float frac = x - static_cast<float>(i0);
        const float* pair = r.data + (i0 - r.shift);
        r.grain[k] = (frac * pair[1] + (1.0f - frac) * pair[0]) * r.envelope[k];
    }
}

#if defined(QUORVEL_READ_SSE2)
// Four frames at a time; each frame's two neighbouring samples come in one 64-bit load.
void readSse2(const StraightRead& r, std::uint32_t begin, std::uint32_t end)
{
    std::uint32_t k = begin;
    const float* __restrict data = r.data;
    const float* __restrict env = r.envelope;
    float* __restrict grain = r.grain;
    const __m128 rates = _mm_set1_ps(r.rate);
    const __m128 starts = _mm_set1_ps(r.x0);
    const __m128 ones = _mm_set1_ps(1.0f);
    const __m128 fours = _mm_set1_ps(4.0f);
    const __m128i shift = _mm_set1_epi32(r.shift);
    const auto first = static_cast<float>(k);
    __m128 ks = _mm_setr_ps(first, first + 1.0f, first + 2.0f, first + 3.0f);
    const auto pair = [data](std::int32_t i) {
        std::int64_t bits;
        std::memcpy(&bits, data + i, sizeof bits);
        return _mm_castsi128_ps(_mm_cvtsi64_si128(bits));
    };
    for (; k + 4 <= end; k += 4) {
        const __m128 x = _mm_add_ps(_mm_mul_ps(ks, rates), starts);
        const __m128i i0 = _mm_cvttps_epi32(x);
        const __m128 frac = _mm_sub_ps(x, _mm_cvtepi32_ps(i0));
        const __m128i at = _mm_sub_epi32(i0, shift);
        const __m128 ab = _mm_movelh_ps(pair(_mm_cvtsi128_si32(at)), pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1))));
        const __m128 cd = _mm_movelh_ps(pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 2))),
                                        pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 3))));
        const __m128 d0 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 d1 = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(frac, d1), _mm_mul_ps(_mm_sub_ps(ones, frac), d0));
        _mm_storeu_ps(grain + k, _mm_mul_ps(mixed, _mm_loadu_ps(env + k)));
        ks = _mm_add_ps(ks, fours);
    }
    readScalar(r, k, end);
}

// Eight frames at a time. When the eight frames read eight consecutive pairs (looked
// for at rates within 1/64 of 1) the samples come from two plain loads; when they read
// within eight samples (rates up to 1) or sixteen (up to about 1.9) they come from two
// or four loads and are picked by lane; otherwise they are gathered. The frames left
// over are read here too, one by one: handing them to the SSE2 code would run it with
// the upper halves of the vector registers in use, which costs hundreds of cycles per
// call on some processors.
template <bool nearOne>
__attribute__((target("avx2"))) void readAvx2Frames(const StraightRead& r, std::uint32_t begin, std::uint32_t end)
{
    std::uint32_t k = begin;
    const float* __restrict data = r.data;
    const float* __restrict env = r.envelope;
    float* __restrict grain = r.grain;
    const __m256 rates = _mm256_set1_ps(r.rate);
    const __m256 starts = _mm256_set1_ps(r.x0);
    const __m256 ones = _mm256_set1_ps(1.0f);
    const __m256 eights = _mm256_set1_ps(8.0f);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto first = static_cast<float>(k);
    __m256 ks = _mm256_add_ps(_mm256_set1_ps(first), _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
    // The last bases from which eight and sixteen samples, and as many one further on,
    // can be loaded.
    const auto narrowTop = static_cast<std::int64_t>(r.dataFrames) - 9;
    const auto windowTop = static_cast<std::int64_t>(r.dataFrames) - 17;
    const std::int32_t shift = r.shift;
    // Near rate 1, the indices the next eight frames read when they follow on from
    // eight consecutive ones (none yet: no index is negative), and where they start.
    const __m256i eightLanes = _mm256_set1_epi32(8);
    __m256i next = _mm256_set1_epi32(-1);
    std::int32_t nextBase = 0;
    for (; k + 8 <= end; k += 8) {
        const __m256 x = _mm256_add_ps(_mm256_mul_ps(ks, rates), starts);
        const __m256i i0 = _mm256_cvttps_epi32(x);
        const __m256 frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i0));
        __m256 d0, d1;
        if (nearOne && _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(i0, next))) == 0xFF) {
            // The eight pairs after the eight before: the common case, checked in one comparison.
            d0 = _mm256_loadu_ps(data + nextBase);
            d1 = _mm256_loadu_ps(data + nextBase + 1);
            next = _mm256_add_epi32(next, eightLanes);
            nextBase += 8;
        } else {
            // Every lane's index relative to the first lane's; the shift moves them all.
            const __m256i lane0 = _mm256_sub_epi32(i0, _mm256_broadcastd_epi32(_mm256_castsi256_si128(i0)));
            const std::int32_t base = _mm256_cvtsi256_si32(i0) - shift;
            if (nearOne && _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(lane0, lanes))) == 0xFF) {
                // Indices base … base + 8 are all read, so both loads stay within the data.
                d0 = _mm256_loadu_ps(data + base);
                d1 = _mm256_loadu_ps(data + base + 1);
                next = _mm256_add_epi32(i0, eightLanes);
                nextBase = base + 8;
            } else if (const std::int32_t span = _mm256_extract_epi32(lane0, 7); span <= 7 && base <= narrowTop) {
                // Rates up to 1: each frame's sample and its neighbour picked by lane from
                // eight samples and from the eight one further on.
                d0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base), lane0);
                d1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base + 1), lane0);
            } else if (span <= 14 && base <= windowTop) {
                // The same from sixteen: lanes past the first eight samples take the second.
                const __m256 upper = _mm256_castsi256_ps(_mm256_cmpgt_epi32(lane0, seven));
                d0 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base), lane0),
                                      _mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base + 8), lane0), upper);
                d1 = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base + 1), lane0),
                                      _mm256_permutevar8x32_ps(_mm256_loadu_ps(data + base + 9), lane0), upper);
            } else {
                const __m256i at = _mm256_add_epi32(lane0, _mm256_set1_epi32(base));
                d0 = _mm256_i32gather_ps(data, at, 4);
                d1 = _mm256_i32gather_ps(data + 1, at, 4);
            }
        }
        const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(frac, d1), _mm256_mul_ps(_mm256_sub_ps(ones, frac), d0));
        _mm256_storeu_ps(grain + k, _mm256_mul_ps(mixed, _mm256_loadu_ps(env + k)));
        ks = _mm256_add_ps(ks, eights);
    }
    readScalar(r, k, end);
}

[[maybe_unused]] __attribute__((target("avx2"))) void readAvx2(const StraightRead& r, std::uint32_t begin, std::uint32_t end)
{
    if (r.rate >= 63.0f / 64.0f && r.rate <= 65.0f / 64.0f)
        readAvx2Frames<true>(r, begin, end);
    else
        readAvx2Frames<false>(r, begin, end);
}

using ReadFunction = void (*)(const StraightRead&, std::uint32_t, std::uint32_t);
#if defined(QUORVEL_BASELINE_KERNELS)
const ReadFunction readFrames = readSse2;
#else
const ReadFunction readFrames = __builtin_cpu_supports("avx2") ? readAvx2 : readSse2;
#endif
#else
using ReadFunction = void (*)(const StraightRead&, std::uint32_t, std::uint32_t);
const ReadFunction readFrames = readScalar;
#endif

// Sample j faded as EdgeFadeView::read fades it.
[[gnu::always_inline]] inline float fadedSample(const float* data, const ReadFade& f, std::uint32_t j)
{
    const std::uint32_t fromStart = j - f.start;
    if (fromStart < f.head)
        return data[j] * f.window[fromStart];
    const std::uint32_t fromStop = f.stop - 1 - j;
    if (fromStop < f.tail)
        return data[j] * f.window[fromStop];
    return data[j];
}

[[gnu::always_inline]] inline void readFadedScalar(const StraightRead& r, const ReadFade& f, std::uint32_t k,
                                                   std::uint32_t end)
{
    for (; k < end; ++k) {
        const float x = static_cast<float>(k) * r.rate + r.x0;
        const std::int32_t i0 = static_cast<std::int32_t>(x);
        const float frac = x - static_cast<float>(i0);
        const auto j = static_cast<std::uint32_t>(i0 - r.shift);
        r.grain[k] = (frac * fadedSample(r.data, f, j + 1) + (1.0f - frac) * fadedSample(r.data, f, j)) * r.envelope[k];
    }
}

#if defined(QUORVEL_READ_SSE2) && !defined(QUORVEL_BASELINE_KERNELS)
// The fade in eight lanes. Unsigned comparisons are made as signed ones with the top
// bit flipped on both sides.
struct FadeLanes {
    __m256i flip, start, last, head, tail;
    const float* window;
};

__attribute__((target("avx2"))) FadeLanes fadeLanes(const ReadFade& f)
{
    const __m256i flip = _mm256_set1_epi32(static_cast<std::int32_t>(0x80000000u));
    return {flip,
            _mm256_set1_epi32(static_cast<std::int32_t>(f.start)),
            _mm256_set1_epi32(static_cast<std::int32_t>(f.stop - 1)),
            _mm256_xor_si256(_mm256_set1_epi32(static_cast<std::int32_t>(f.head)), flip),
            _mm256_xor_si256(_mm256_set1_epi32(static_cast<std::int32_t>(f.tail)), flip),
            f.window};
}

// Samples j of eight lanes, faded: the weights of those in a fade gathered by lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256 fadedLanes(const FadeLanes& f,
                                                                               const float* data, __m256i j)
{
    const __m256 sample = _mm256_i32gather_ps(data, j, 4);
    const __m256i fromStart = _mm256_sub_epi32(j, f.start);
    const __m256i fromStop = _mm256_sub_epi32(f.last, j);
    const __m256i inHead = _mm256_cmpgt_epi32(f.head, _mm256_xor_si256(fromStart, f.flip));
    const __m256i inTail = _mm256_andnot_si256(inHead, _mm256_cmpgt_epi32(f.tail, _mm256_xor_si256(fromStop, f.flip)));
    const __m256 weighted = _mm256_castsi256_ps(_mm256_or_si256(inHead, inTail));
    const __m256i at = _mm256_blendv_epi8(_mm256_and_si256(fromStop, inTail), fromStart, inHead);
    const __m256 w = _mm256_mask_i32gather_ps(_mm256_set1_ps(1.0f), f.window, at, weighted, 4);
    return _mm256_blendv_ps(sample, _mm256_mul_ps(sample, w), weighted);
}

// Eight frames at a time, both samples of every frame gathered.
__attribute__((target("avx2"))) void readFadedAvx2(const StraightRead& r, const ReadFade& fade, std::uint32_t begin,
                                                   std::uint32_t end)
{
    std::uint32_t k = begin;
    const float* __restrict data = r.data;
    const float* __restrict env = r.envelope;
    float* __restrict grain = r.grain;
    const FadeLanes f = fadeLanes(fade);
    const __m256 rates = _mm256_set1_ps(r.rate);
    const __m256 starts = _mm256_set1_ps(r.x0);
    const __m256 ones = _mm256_set1_ps(1.0f);
    const __m256 eights = _mm256_set1_ps(8.0f);
    const __m256i shift = _mm256_set1_epi32(r.shift);
    const __m256i one = _mm256_set1_epi32(1);
    const auto first = static_cast<float>(k);
    __m256 ks = _mm256_add_ps(_mm256_set1_ps(first), _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
    for (; k + 8 <= end; k += 8) {
        const __m256 x = _mm256_add_ps(_mm256_mul_ps(ks, rates), starts);
        const __m256i i0 = _mm256_cvttps_epi32(x);
        const __m256 frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i0));
        const __m256i j = _mm256_sub_epi32(i0, shift);
        const __m256 d0 = fadedLanes(f, data, j);
        const __m256 d1 = fadedLanes(f, data, _mm256_add_epi32(j, one));
        const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(frac, d1), _mm256_mul_ps(_mm256_sub_ps(ones, frac), d0));
        _mm256_storeu_ps(grain + k, _mm256_mul_ps(mixed, _mm256_loadu_ps(env + k)));
        ks = _mm256_add_ps(ks, eights);
    }
    readFadedScalar(r, fade, k, end);
}

void readFadedPlain(const StraightRead& r, const ReadFade& f, std::uint32_t begin, std::uint32_t end)
{
    readFadedScalar(r, f, begin, end);
}

using FadedFunction = void (*)(const StraightRead&, const ReadFade&, std::uint32_t, std::uint32_t);
const FadedFunction readFadedFrames = __builtin_cpu_supports("avx2") ? readFadedAvx2 : readFadedPlain;
#else
void readFadedFrames(const StraightRead& r, const ReadFade& f, std::uint32_t begin, std::uint32_t end)
{
    readFadedScalar(r, f, begin, end);
}
#endif

} // namespace

void readStraight(const StraightRead& read, std::uint32_t begin, std::uint32_t end)
{
    if (begin < end)
        readFrames(read, begin, end);
}

void readFadedStraight(const StraightRead& read, const ReadFade& fade, std::uint32_t begin, std::uint32_t end)
{
    if (begin < end)
        readFadedFrames(read, fade, begin, end);
}

} // namespace quorvel
