/*
 * Pins the random generators to known output and checks how they share state: generators on one
 * thread draw from a common stream, while each thread has its own. Expected values hold only from
 * the start of a stream, so the tests run their bodies on new threads.
 */
#include "engine/MTRand.h"
#include "engine/gaussianRndGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Each thread has a stream of its own, seeded at first use, so a new thread is a fresh
// process as far as the generators are concerned.
template <typename F>
void onFreshStream(F&& body)
{
    std::thread t(std::forward<F>(body));
    t.join();
}

TEST(RandomSources, FirstOutputsOfAFreshStreamMatchTheReference)
{
    onFreshStream([] {
        MTRand_int32 mt;
        EXPECT_EQ(mt(), 3499211612ul);
        EXPECT_EQ(mt(), 581869302ul);
        EXPECT_EQ(mt(), 3890346734ul);
        EXPECT_EQ(mt(), 3586334585ul);
    });
}

TEST(RandomSources, AllGeneratorKindsShareOneStream)
{
    onFreshStream([] {
        MTRand_int32 a;
        MTRand b;
        EXPECT_EQ(a(), 3499211612ul);
        // The factor is 2^-32, which maps the second 32-bit output to about 0.1355. The integer
        // generator then continues with the third.
        EXPECT_EQ(b(), 581869302.0 * 2.3283064365386963e-10);
        EXPECT_EQ(a(), 3890346734ul);
    });
}

TEST(RandomSources, TenThousandthOutputMatchesTheReference)
{
    // The reference implementation's well-known check value after seeding with 5489;
    // it runs through sixteen regenerations of the state.
    onFreshStream([] {
        MTRand_int32 mt;
        unsigned long v = 0;
        for (int i = 0; i < 10000; ++i)
            v = mt();
        EXPECT_EQ(v, 4123659995ul);
    });
}

TEST(RandomSources, FirstGaussianSampleOfAFreshStream)
{
    onFreshStream([] {
        gaussianRndGen g;
        const double z = g.generateRndSample();
        // The draws are the stream's first two outputs over 2^32. The sample agrees with sqrt(-2
        // ln u1) × cos(2π u2), about 0.640 × 0.659.
        EXPECT_EQ(g.lastFirstDraw(), 0.8147236919030547);
        EXPECT_EQ(g.lastSecondDraw(), 0.13547700410708785);
        EXPECT_DOUBLE_EQ(z, 0.4219082733188824);
    });
}

TEST(RandomSources, ConstructingAnotherGeneratorDoesNotRestartTheStream)
{
    onFreshStream([] {
        MTRand_int32 mt;
        mt();
        mt();
        gaussianRndGen later;
        MTRand_int32 another;
        // The third output is expected; a constructor that seeded would give the first again.
        EXPECT_EQ(another(), 3890346734ul);
    });
}

TEST(RandomSources, ExplicitSeedRestartsTheCallingThreadsStream)
{
    onFreshStream([] {
        MTRand_int32 mt;
        mt();
        mt.seed(5489);
        EXPECT_EQ(mt(), 3499211612ul);
    });
}

TEST(RandomSources, ThreadsDrawIndependentlyWithoutRacing)
{
    std::vector<unsigned long> first(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&first, t] {
            MTRand_int32 mt;
            for (int i = 0; i < 5000; ++i)
                mt();
            first[t] = mt();
        });
    for (auto& th : threads)
        th.join();
    // Equal seeds and equal draw counts must give equal values. Threads taking numbers from one
    // shared stream would end up apart.
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(first[t], first[0]);
}

} // namespace
} // namespace quorvel
