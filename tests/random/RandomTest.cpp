#include "random/MTRand.h"
#include "random/gaussianRndGen.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel {
namespace {

TEST(RandomSources, FirstOutputsOfANewStreamMatchTheReference)
{
    RandomStream stream;
    MTRand_int32 mt(stream);
    EXPECT_EQ(mt(), 3499211612ul);
    EXPECT_EQ(mt(), 581869302ul);
    EXPECT_EQ(mt(), 3890346734ul);
    EXPECT_EQ(mt(), 3586334585ul);
}

TEST(RandomSources, AllGeneratorKindsOnOneStreamShareIt)
{
    RandomStream stream;
    MTRand_int32 a(stream);
    MTRand b(stream);
    EXPECT_EQ(a(), 3499211612ul);
    EXPECT_EQ(b(), 581869302.0 * 2.3283064365386963e-10);
    EXPECT_EQ(a(), 3890346734ul);
}

TEST(RandomSources, TenThousandthOutputMatchesTheReference)
{
    // The reference implementation's well-known check value after seeding with 5489;
    // it runs through sixteen regenerations of the state.
    RandomStream stream;
    MTRand_int32 mt(stream);
    unsigned long v = 0;
    for (int i = 0; i < 10000; ++i)
        v = mt();
    EXPECT_EQ(v, 4123659995ul);
}

TEST(RandomSources, FirstGaussianSampleOfANewStream)
{
    RandomStream stream;
    gaussianRndGen g(stream);
    const double z = g.generateRndSample();
    EXPECT_EQ(g.lastFirstDraw(), 0.8147236919030547);
    EXPECT_EQ(g.lastSecondDraw(), 0.13547700410708785);
    EXPECT_DOUBLE_EQ(z, 0.4219082733188824);
}

TEST(RandomSources, ConstructingAnotherGeneratorDoesNotRestartTheStream)
{
    RandomStream stream;
    MTRand_int32 mt(stream);
    mt();
    mt();
    gaussianRndGen later(stream);
    MTRand_int32 another(stream);
    EXPECT_EQ(another(), 3890346734ul);
}

TEST(RandomSources, ExplicitSeedRestartsTheStream)
{
    RandomStream stream;
    MTRand_int32 mt(stream);
    mt();
    mt.seed(5489);
    EXPECT_EQ(mt(), 3499211612ul);
}

TEST(RandomSources, StreamsAreIndependentOfEachOtherAndOfTheThread)
{
    // Draws from one stream never move another, and a stream made on one thread and
    // drawn on another gives the same words.
    RandomStream first, second;
    MTRand_int32 a(first), b(second);
    for (int i = 0; i < 5000; ++i)
        a();
    EXPECT_EQ(b(), 3499211612ul);
    unsigned long elsewhere = 0;
    std::thread([&] { elsewhere = MTRand_int32(second)(); }).join();
    EXPECT_EQ(elsewhere, 581869302ul);
}

} // namespace
} // namespace quorvel
