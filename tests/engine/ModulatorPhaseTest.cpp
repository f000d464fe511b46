/*
 * Holds advanceRisingPhase to the exact bits of a plain scalar recursion, stepByStep, for every
 * stored phase and for the final one. Each test fills a grain with levels, derives ModulatorSteps
 * from it with a smoothing factor q and a step omega, and runs both over the same input. The
 * inputs aim at places where rounding decides the result: ties, wraps, large steps and subnormals.
 * Passing nullptr for the phases asks for the final phase alone, which has to agree too.
 */
#include "engine/ModulatorPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.2831853;

// The recursion one frame after another, as it is defined.
float stepByStep(float start, const ModulatorSteps& steps, float* phases, std::uint32_t n)
{
    // The sum is made in double and rounded to single once per frame, and that rounded value is
    // what the next frame adds to. Keeping the unrounded sum would give different bits.
    double phase = start;
    for (std::uint32_t k = 0; k < n; ++k) {
        float stored = static_cast<float>(phase + steps[k]);
        // The comparison has to be in double: the single nearest to kTwoPi is about 6.28318548,
        // just above it, so a phase landing there wraps to about 1.8e-7. At most one turn is taken
        // off per frame, so a start of 100 with steps of 0.5 goes to about 94.217 and comes down
        // over several frames.
        if (static_cast<double>(stored) > kTwoPi)
            stored = static_cast<float>(static_cast<double>(stored) - kTwoPi);
        // Written as a negation so that NaN, which fails the comparison, restarts at 0 just as an
        // infinity does.
        if (!(std::fabs(stored) <= std::numeric_limits<float>::max()))
            stored = 0.0f;
        phase = stored;
        phases[k] = stored;
    }
    // With no frames this is the start itself, not wrapped.
    return static_cast<float>(phase);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bits tells 0 from -0 and lets equal NaNs match; vectors of different length count
    // as unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); });
}

struct Case {
    const char* what;
    float start;
    double q;        // 1 makes every step exactly `omega`
    double omega;
    float level;     // grain level; < 0: random levels up to -level
    std::uint32_t frames;
};

TEST(ModulatorPhase, MatchesTheRecursionFrameByFrameToTheBit)
{
    const float twoPiAbove = std::nextafter(static_cast<float>(kTwoPi), 8.0f);
    // Singles in [1, 2) lie 2^-23 apart, so a step of 2^-24 is a tie in each frame and goes to the
    // even neighbour. From 1.0 the phase never moves; from 1 + 2^-23 it rises once, to 1 + 2^-22,
    // and stays there.
    const Case cases[] = {
        {"a voice's grain, smoothing 0", 0.0f, std::sqrt(0.001), 0.0372, -0.8f, 13230},
        {"loud grain, fast modulation", 1.5f, std::sqrt(0.001), 2.1, -4.0f, 13230},
        {"silent grain: steady steps only", 0.25f, std::sqrt(0.3), 1e-3, 0.0f, 5000},
        {"steps far below the phase's grid", 3.0f, std::sqrt(0.001), 1e-12, -1.0f, 4000},
        {"steps of 2^-100 from a subnormal start", std::numeric_limits<float>::denorm_min() * 3, 1.0, 0x1p-100,
         0.0f, 300},
        {"ties at every frame, even phase", 1.0f, 1.0, 0x1p-24, 0.0f, 100},
        {"ties at every frame, odd phase", 1.0f + 0x1p-23f, 1.0, 0x1p-24, 0.0f, 100},
        {"ties and half steps around 2π", 6.0f, 1.0, 0x1p-22 + 0x1p-23, 0.0f, 2000},
        {"a start above 2π", twoPiAbove, std::sqrt(0.5), 0.01, -1.0f, 500},
        {"a start far above 2π", 100.0f, 1.0, 0.5, 0.0f, 300},
        {"steps larger than a turn", 0.5f, 1.0, 7.5, 0.0f, 200},
        {"steps of a turn and of a thousandth mixed", 0.5f, std::sqrt(0.001), 0.5, -20.0f, 5000},
        {"huge steps", 0.5f, 1.0, 1e30, 0.0f, 50},
        {"shorter than one block", 2.0f, std::sqrt(0.001), 0.05, -1.0f, 15},
        {"one block and one frame", 2.0f, std::sqrt(0.001), 0.05, -1.0f, 17},
        {"no frames", 2.0f, std::sqrt(0.001), 0.05, -1.0f, 0},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        std::vector<float> grain(c.frames);
        // A level of -0.8 draws from -0.8 up to 0.8. At 0 nothing is drawn and the grain stays
        // silent.
        std::uniform_real_distribution<float> level(c.level, -c.level);
        for (float& s : grain)
            s = c.level < 0.0f ? level(rng) : c.level;
        const ModulatorSteps steps{grain.data(), c.q, c.q * c.omega, (1.0 - c.q) * kTwoPi, c.omega};
        // No phase of the recursion is negative for these inputs, so a frame left unwritten shows
        // up as -1.
        std::vector<float> expected(c.frames), phases(c.frames, -1.0f);
        const float last = stepByStep(c.start, steps, expected.data(), c.frames);

        EXPECT_EQ(std::bit_cast<std::uint32_t>(advanceRisingPhase(c.start, steps, phases.data(), c.frames)),
                  std::bit_cast<std::uint32_t>(last))
            << c.what;
        EXPECT_TRUE(sameBits(phases, expected)) << c.what;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(advanceRisingPhase(c.start, steps, nullptr, c.frames)),
                  std::bit_cast<std::uint32_t>(last))
            << c.what << ", final phase only";
    }
}

// Single steps of more than half the phase, which the lanes cannot round, among small
// ones, where the phase stays within its binade: the sum would not leave it, and yet the
// frame has to be stepped on its own.
TEST(ModulatorPhase, StepsTooLargeForTheLanesWithinOneBinade)
{
    constexpr double q = 0.5;
    constexpr double omega = 1e-4;
    // Only the derived factors are wanted here, to solve for a level below, so no grain is needed.
    // A silent frame steps by q · steady = 0.5 · 5e-5 = 2.5e-5.
    const ModulatorSteps unit{nullptr, q, q * omega, (1.0 - q) * kTwoPi, omega};
    for (const float start : {1.0f, 2.5f, 0.3f}) {
        for (const double share : {0.55, 0.75, 0.95}) {
            // Moving the large step in threes brings it to every position modulo 8.
            for (std::uint32_t at = 0; at < 40; at += 3) {
                std::vector<float> grain(80, 0.0f);
                // q·(q·ω + (1 − q)·2π·|s|·ω) = share · (the phase's binade)
                const double binade = std::exp2(std::floor(std::log2(start)));
                // The step formula solved for the level. For start 1 and share 0.55 this is (1.1 -
                // 5e-5) / (π · 1e-4), about 3501, and that one frame takes the phase up by 0.55.
                grain[at] = static_cast<float>((share * binade / q - unit.steady) / (unit.follow * omega));
                const ModulatorSteps steps{grain.data(), q, q * omega, (1.0 - q) * kTwoPi, omega};
                std::vector<float> expected(grain.size()), phases(grain.size());
                const auto n = static_cast<std::uint32_t>(grain.size());
                const float last = stepByStep(start, steps, expected.data(), n);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(advanceRisingPhase(start, steps, nullptr, n)),
                          std::bit_cast<std::uint32_t>(last))
                    << start << " " << share << " " << at;
                advanceRisingPhase(start, steps, phases.data(), n);
                EXPECT_TRUE(sameBits(phases, expected)) << start << " " << share << " " << at;
            }
        }
    }
}

// Steps aimed at halfway between two single steps and a few of their own rounding
// errors beside it, where a step rounded in lower precision first could come out on
// the wrong side: the phase stays in the binade [1, 2), whose single grid is 2^-23.
TEST(ModulatorPhase, StepsBesideHalfwayOnTheSingleGrid)
{
    const double q = std::sqrt(0.001);
    std::mt19937_64 rng(17);
    for (const double omega : {0.0372, 1e-4}) {
        const ModulatorSteps unit{nullptr, q, q * omega, (1.0 - q) * kTwoPi, omega};
        // The step of a silent frame in units of 2^-23, rounded up: 313 for omega 0.0372 and 1 for
        // 1e-4. Aiming above it keeps the level solved for below from being negative.
        const double least = std::ceil(unit.q * unit.steady * 0x1p23);
        std::vector<float> grain(4096);
        for (float& s : grain) {
            // halfway, moved by up to ±8 ulps of a single holding the step
            const double half = least + static_cast<double>(rng() % 1500) + 0.5;
            const double aim = half * (1.0 + std::ldexp(static_cast<double>(static_cast<int>(rng() % 17) - 8), -24));
            s = static_cast<float>((aim * 0x1p-23 / q - unit.steady) / (unit.follow * omega));
            // The step depends on the level's magnitude, so a changed sign must leave the aim as
            // it is.
            if (rng() % 2 != 0)
                s = -s;
        }
        const ModulatorSteps steps{grain.data(), q, q * omega, (1.0 - q) * kTwoPi, omega};
        const auto n = static_cast<std::uint32_t>(grain.size());
        std::vector<float> expected(n), phases(n);
        const float last = stepByStep(1.0f, steps, expected.data(), n);
        // From 2 on the grid is twice as coarse and the aimed steps would no longer lie beside
        // halfway. Even 4096 steps of 1813 units add only about 0.885.
        ASSERT_LT(last, 2.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(advanceRisingPhase(1.0f, steps, nullptr, n)),
                  std::bit_cast<std::uint32_t>(last))
            << omega;
        advanceRisingPhase(1.0f, steps, phases.data(), n);
        EXPECT_TRUE(sameBits(phases, expected)) << omega;
    }
}

// Steps whose level term, taken to the single grid, is a subnormal single (q a hair
// below 1, so (1 − q)·2π is tiny, and huge levels), also with subnormal inputs taken
// for zero, as hosts often set the audio thread.
TEST(ModulatorPhase, LevelTermBelowTheNormalSingles)
{
    const double q = 1.0 - 0x1p-53;
    // The loudest level, 3e38, adds about 3.3e-7. Singles in [4, 8) lie 2^-21 apart, about 4.8e-7,
    // so loud frames move the phase by one grid step and quieter ones leave it. A level term lost
    // to flushing would therefore change the result.
    const double omega = 0x1p-99;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> level(0.0f, 3e38f);
    std::vector<float> grain(4096);
    for (float& s : grain)
        s = level(rng);
    const ModulatorSteps steps{grain.data(), q, q * omega, (1.0 - q) * kTwoPi, omega};
    const auto n = static_cast<std::uint32_t>(grain.size());
    std::vector<float> expected(n), phases(n);
    const float last = stepByStep(4.0f, steps, expected.data(), n);
    ASSERT_LT(last, 6.0f);
    for (const bool flushing : {false, true}) {
#if defined(__x86_64__)
        // The expected phases were computed before the mode changes, so both passes are held to
        // the same reference.
        const unsigned int mxcsr = _mm_getcsr();
        if (flushing)
            _mm_setcsr(mxcsr | 0x8040);   // flush to zero, denormals are zero
#else
        if (flushing)
            continue;
#endif
        const float final = advanceRisingPhase(4.0f, steps, nullptr, n);
        advanceRisingPhase(4.0f, steps, phases.data(), n);
#if defined(__x86_64__)
        // Restored before the checks, so that nothing after the two calls runs with flushing on.
        _mm_setcsr(mxcsr);
#endif
        EXPECT_EQ(std::bit_cast<std::uint32_t>(final), std::bit_cast<std::uint32_t>(last)) << flushing;
        EXPECT_TRUE(sameBits(phases, expected)) << flushing;
    }
}

TEST(ModulatorPhase, RandomStepsAndStartsAgreeWithTheRecursion)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const auto frames = static_cast<std::uint32_t>(rng() % 3000);
        std::vector<float> grain(frames);
        for (float& s : grain)
            s = static_cast<float>(unit(rng) * 2.0 - 1.0);
        const double q = std::sqrt(std::min(1.0, unit(rng) + 0.001));
        // Spreads the steps over many magnitudes, from about 1.5 down to about 1e-9.
        const double omega = std::ldexp(0.5 + unit(rng), -static_cast<int>(rng() % 30));
        const ModulatorSteps steps{grain.data(), q, q * omega, (1.0 - q) * kTwoPi, omega};
        const auto start = static_cast<float>(unit(rng) * kTwoPi);
        std::vector<float> expected(frames), phases(frames);
        const float last = stepByStep(start, steps, expected.data(), frames);
        // Stops at the first trial that differs; the fixed seed makes the reported trial number
        // enough to reproduce it.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(advanceRisingPhase(start, steps, phases.data(), frames)),
                  std::bit_cast<std::uint32_t>(last))
            << "trial " << trial;
        ASSERT_TRUE(sameBits(phases, expected)) << "trial " << trial;
    }
}

} // namespace
} // namespace quorvel
