#include "random/MTRand.h"
#include "random/gaussianRndGen.h"

#include <gtest/gtest.h>

#include <string>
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

// A stream moved on by n words gives the word that drawing n words would have given
// next, and counts them; from fresh streams, from the middle of a regeneration block
// and across block edges.
TEST(RandomStreamPosition, CopyAdvancedMatchesTheStreamDrawnThatFar)
{
    struct Case { std::uint32_t before; std::uint64_t words; };
    const Case cases[] = {{0, 0}, {0, 1}, {0, 623}, {0, 624}, {0, 625}, {1, 623}, {623, 1},
                          {624, 624}, {100, 5000}, {7, 624 * 40 + 3}, {0, 10000}};
    for (const Case& c : cases) {
        RandomStream shared;
        for (std::uint32_t i = 0; i < c.before; ++i)
            shared.next();
        ASSERT_EQ(shared.drawn(), c.before);
        RandomStream copy;
        copy.next();   // whatever it held is replaced, its count included
        copy.copyFrom(shared);
        EXPECT_EQ(copy.drawn(), c.before);
        copy.advance(c.words);
        for (std::uint64_t i = 0; i < c.words; ++i)
            shared.next();
        const std::string what = "after " + std::to_string(c.before) + " + " + std::to_string(c.words);
        EXPECT_EQ(copy.drawn(), shared.drawn()) << what;
        EXPECT_EQ(shared.drawn(), c.before + c.words) << what;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(copy.next(), shared.next()) << what;
    }
    // The 10000th word of the reference check, reached by moving on 9999.
    RandomStream jumped;
    jumped.advance(9999);
    EXPECT_EQ(jumped.next(), 4123659995u);
}

TEST(RandomStreamPosition, AdvanceToAndSeedReckonFromTheSeed)
{
    RandomStream s;
    EXPECT_TRUE(s.advanceTo(1300));
    EXPECT_EQ(s.drawn(), 1300u);
    EXPECT_TRUE(s.advanceTo(1300));   // already there
    EXPECT_FALSE(s.advanceTo(1299));  // never backwards
    EXPECT_EQ(s.drawn(), 1300u);
    RandomStream reference;
    reference.advance(1300);
    EXPECT_EQ(s.next(), reference.next());
    s.seed(5489);
    EXPECT_EQ(s.drawn(), 0u);
    EXPECT_EQ(s.next(), 3499211612u);
    EXPECT_EQ(s.drawn(), 1u);
    // Generators drawing through the stream are counted, a Gaussian as two words.
    gaussianRndGen g(s);
    g.generateRndSample();
    EXPECT_EQ(s.drawn(), 3u);
}

TEST(RandomStreamPosition, CopyMovedOnOnAnotherThreadDrawsTheSharedWords)
{
    RandomStream shared;
    shared.advance(777);
    RandomStream copy;
    copy.copyFrom(shared);
    std::uint32_t elsewhere = 0;
    std::thread([&] {
        copy.advanceTo(2000);
        elsewhere = copy.next();
    }).join();
    shared.advance(2000 - 777);
    EXPECT_EQ(elsewhere, shared.next());
}

} // namespace
} // namespace quorvel
