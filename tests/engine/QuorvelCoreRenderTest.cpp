#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <vector>

namespace quorvel {
namespace {

using test::fadedOnce;
using test::renderBlocks;
using test::testSignal;

// An engine at 100 kHz, where grain size 0 gives grains of exactly 1000 frames,
// playing at the recorded speed with every effect off.
class GrainRender : public ::testing::Test {
protected:
    static constexpr float kRate = 100000.0f;
    static constexpr std::uint32_t kFrames = 60000;

    GrainRender() : data(testSignal(kFrames)), engine(kRate)
    {
        engine.setAudioData(data.data(), kFrames);
        engine.setPitch(static_cast<float>(test::kMiddleC));
        engine.setGrainSize(0.0f);
        engine.setEType(0.5f);
        engine.setDensity(0.0f);
        engine.setSpeed(0.0f);
        engine.setLoopActive(true);
    }

    void setRegion(std::uint32_t start, std::uint32_t stop)
    {
        engine.setLoopStartIndex(start);
        engine.setLoopStopIndex(stop);
    }

    void tuneInterval(std::uint32_t interval)
    {
        ASSERT_TRUE(test::tuneControl([&](float v) { engine.setSpeed(v); },
                                      [&] { return engine.grainInterval(); }, interval));
    }

    void tuneAdvance(std::uint32_t advance)
    {
        ASSERT_TRUE(test::tuneControl([&](float v) { engine.setDensity(v); },
                                      [&] { return engine.grainAdvance(); }, advance));
    }

    std::vector<float> faded() const { return fadedOnce(data, engine.loopStart(), engine.loopStop()); }

    float gain() const
    {
        const double n = engine.grainLength();
        const double interval = engine.grainInterval();
        return static_cast<float>(0.5 * std::min(n, interval) / std::max(n, interval));
    }

    // Expects out[at + k] == gain × the reference grain from start position p.
    void expectGrainAt(const std::vector<float>& out, std::uint32_t at, std::int64_t p, float gain,
                       std::uint32_t count)
    {
        const std::vector<float> faded = this->faded();
        test::ModulatorState mod;
        const std::vector<float> grain =
            test::referenceGrain(faded, p, engine.grainLength(), engine.playbackRate(), engine.envelope(),
                                 engine.loopStart(), engine.loopStop(), kRate, mod);
        for (std::uint32_t k = 0; k < count; ++k)
            ASSERT_EQ(out[at + k], grain[k] * gain) << "frame " << k;
    }

    std::vector<float> data;
    QuorvelCore engine;
};

TEST_F(GrainRender, FirstGrainIsHalfTheEnvelopeTimesTheFadedData)
{
    ASSERT_EQ(engine.grainLength(), 1000u);
    ASSERT_EQ(engine.playbackRate(), 1.0f);
    tuneInterval(1000);
    const std::vector<float> out = renderBlocks(engine, 1024, 1024);
    const std::vector<float> faded = fadedOnce(data, 0, kFrames);
    EXPECT_EQ(out[0], 0.0f);
    for (std::uint32_t n = 0; n < 1000; ++n)
        ASSERT_EQ(out[n], 0.5f * (engine.envelope()[n] * faded[n])) << n;
    // The first 2000 frames are in the fade; the data itself is untouched.
    EXPECT_NE(faded[500], data[500]);
    EXPECT_EQ(data, testSignal(kFrames));
}

TEST_F(GrainRender, DataRefreshedUnderUnchangedBoundsIsStillFaded)
{
    setRegion(1000, 3000);
    tuneInterval(1000);
    renderBlocks(engine, 1000);
    ASSERT_FALSE(engine.loopChanged());

    // New content in the same array, the same bounds sent again: nothing is raised,
    // and the next grain still reads the region faded.
    for (float& v : data)
        v = 0.5f - v;
    setRegion(1000, 3000);
    ASSERT_FALSE(engine.loopChanged());
    const std::vector<float> out = renderBlocks(engine, 1000);
    std::int64_t p = 1000 + engine.grainAdvance();
    if (p > 2999)
        p = (p % 3000) % 2000 + 1000;
    expectGrainAt(out, 0, p, 0.5f, 1000);
}

TEST_F(GrainRender, GainFollowsTheOverlap)
{
    struct Case {
        std::uint32_t interval;
        float gain;
    };
    for (const Case& c : {Case{500, 0.25f}, Case{1000, 0.5f}, Case{2000, 0.25f}}) {
        SCOPED_TRACE(c.interval);
        engine.reset();
        setRegion(10000, kFrames);
        tuneInterval(c.interval);
        EXPECT_EQ(gain(), c.gain);
        const std::vector<float> out = renderBlocks(engine, 4096, 4096);
        expectGrainAt(out, 0, 10000, c.gain, std::min(1000u, c.interval));
        // The second grain starts clear of the edge fade.
        if (c.interval >= 1000)
            expectGrainAt(out, c.interval, 10000 + engine.grainAdvance(), c.gain, 1000);
    }
}

TEST_F(GrainRender, GrainsAtAnyRateInterpolateBetweenNeighbours)
{
    // Rates below and above 1, inside the region and across its end.
    struct Case {
        double rate;
        std::uint32_t start, stop;
    };
    const Case cases[] = {{0.73, 10000, kFrames}, {1.5, 10000, kFrames}, {2.37, 10000, kFrames},
                          {0.0625, 10000, kFrames}, {1.91, 10000, 12900}, {3.3, 1000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        engine.reset();
        setRegion(c.start, c.stop);
        engine.setPitch(static_cast<float>(c.rate * test::kMiddleC));
        tuneInterval(1000);
        const std::vector<float> out = renderBlocks(engine, 4000);
        std::int64_t p = c.start;
        for (std::uint32_t g = 0; g < 4; ++g) {
            if (p > c.stop - 1)
                p = (p % c.stop) % (c.stop - c.start) + c.start;
            expectGrainAt(out, g * 1000, p, 0.5f, 1000);
            p += engine.grainAdvance();
        }
    }
}

TEST_F(GrainRender, GrainsCrossingWrapsAndFadesReadAsFrameByFrame)
{
    // Grains read in straight runs between the points where an index wraps or enters a
    // fade; across those points every frame must stay what the frame-by-frame read
    // gives: several wraps in one grain, short regions, fades at both ends, rates that
    // pick samples from a window and rates that gather them.
    struct Case {
        double rate;
        std::uint32_t start, stop;
        std::uint32_t advance;
    };
    const Case cases[] = {{1.0, 1000, 5500, 700},   {0.999, 52000, kFrames, 1900}, {1.9, 100, 4301, 333},
                          {7.7, 2000, 6100, 1234},  {13.0, 0, 4001, 1999},         {1.3, 30000, 33999, 1700},
                          {2.5, 20000, 21000, 257}, {0.5, 4000, 8200, 1500},       {23.7, 5000, 59000, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", region " << c.start << " to " << c.stop);
        engine.reset();
        setRegion(c.start, c.stop);
        engine.setPitch(static_cast<float>(c.rate * test::kMiddleC));
        tuneAdvance(c.advance);
        tuneInterval(1000);
        ASSERT_EQ(engine.grainAdvance(), c.advance);
        const std::vector<float> out = renderBlocks(engine, 6000);
        std::int64_t p = c.start;
        for (std::uint32_t g = 0; g < 6; ++g) {
            if (p > c.stop - 1)
                p = (p % c.stop) % (c.stop - c.start) + c.start;
            expectGrainAt(out, g * 1000, p, 0.5f, 1000);
            p += engine.grainAdvance();
        }
    }
}

TEST_F(GrainRender, EmptyBlockOnlyDoesThePendingWork)
{
    engine.setEType(0.2f);
    setRegion(100, 5000);
    float out[1] = {7.0f};
    engine.render(out, 0);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_FALSE(engine.envelopeRebuildPending());
    EXPECT_FALSE(engine.loopChanged());
    EXPECT_EQ(engine.readPosition(), 100);
    EXPECT_EQ(engine.nextGrainOffset(), 0);
}

TEST_F(GrainRender, GrainCrossingTheEndWithoutLoopSilencesTheBlock)
{
    // Advance 2000 from density 0 and interval 400 from speed 1: grains at source
    // frames 0, 2000 and 4000; at rate 1.5 the third reads past frame 4999.
    setRegion(0, 5000);
    engine.setSpeed(1.0f);
    engine.setPitch(static_cast<float>(1.5 * test::kMiddleC));
    ASSERT_EQ(engine.grainAdvance(), 2000u);
    ASSERT_EQ(engine.grainInterval(), 400u);

    engine.setLoopActive(true);
    const std::vector<float> looping = renderBlocks(engine, 1024, 1024);
    EXPECT_NE(looping[500], 0.0f);

    engine.reset();
    setRegion(0, 5000);
    engine.setLoopActive(false);
    const std::vector<float> once = renderBlocks(engine, 4096, 1024);
    EXPECT_TRUE(engine.finished());
    EXPECT_EQ(once, std::vector<float>(4096, 0.0f));

    engine.reset();
    setRegion(0, 5000);
    EXPECT_FALSE(engine.finished());
    engine.setLoopActive(true);
    EXPECT_EQ(renderBlocks(engine, 1024, 1024), looping);
}

TEST_F(GrainRender, GrainReadingPastTheRegionContinuesAtItsStart)
{
    // Grains at 1000, 2995, 4990: the third reads 4990 to 4999, then 1000, 1001, ...
    setRegion(1000, 5000);
    tuneAdvance(1995);
    const std::uint32_t interval = engine.grainInterval();
    ASSERT_GE(interval, 1000u);
    const std::vector<float> out = renderBlocks(engine, 2 * interval + 1000);
    expectGrainAt(out, 2 * interval, 4990, gain(), 1000);
    const std::vector<float> faded = this->faded();
    test::ModulatorState mod;
    const std::vector<float> grain = test::referenceGrain(faded, 4990, 1000, 1.0f, engine.envelope(), 1000,
                                                          5000, kRate, mod);
    EXPECT_EQ(grain[9], engine.envelope()[9] * faded[4999]);
    EXPECT_EQ(grain[10], engine.envelope()[10] * faded[1000]);
}

TEST_F(GrainRender, StartBeyondTheRegionWrapsByTheRemainders)
{
    // Grains of 30000 frames advancing 9500: the second start, 10500, becomes
    // (10500 mod 5000) mod 4000 + 1000 = 1500, so the third is 1500 + 9500.
    engine.setGrainSize(1.0f);
    setRegion(1000, 5000);
    tuneAdvance(9500);
    float block[64];
    engine.render(block, 1);
    EXPECT_EQ(engine.readPosition(), 10500);
    while (engine.nextGrainOffset() > 64)
        engine.render(block, 64);
    engine.render(block, 64);
    EXPECT_EQ(engine.readPosition(), 11000);
}

TEST(LoopEdgeFade, RegionsUpToFourThousandFramesFadeWhole)
{
    const std::vector<float> data = testSignal(12000);
    for (std::uint32_t length : {1u, 7u, 4000u, 4001u, 9000u}) {
        SCOPED_TRACE(length);
        LoopEdgeFade fade;
        fade.setRegion(1000, 1000 + length);
        const std::vector<float> expected = fadedOnce(data, 1000, 1000 + length);
        for (std::uint32_t i = 0; i < 1000 + length; ++i)
            ASSERT_EQ(fade.read(data.data(), i), expected[i]) << i;
    }
    LoopEdgeFade fade;
    fade.setRegion(0, 4001);
    EXPECT_EQ(fade.read(data.data(), 2000), data[2000]);
    const float top = test::hann(1999, 4000);
    EXPECT_TRUE(top < 1.0f && top > 0.999999f);
    EXPECT_EQ(fade.read(data.data(), 1999), data[1999] * top);
    EXPECT_EQ(fade.read(data.data(), 2001), data[2001] * top);
    fade.setRegion(0, 4000);
    EXPECT_EQ(fade.read(data.data(), 2000), data[2000]);
    EXPECT_EQ(fade.read(data.data(), 1999), data[1999] * test::hann(1999, 4000));
}

TEST_F(GrainRender, ReversedGrainEntersTheRingLastFrameFirst)
{
    setRegion(10000, kFrames);
    tuneInterval(2000);
    const std::vector<float> forward = renderBlocks(engine, 1000);
    engine.reset();
    setRegion(10000, kFrames);
    engine.setGrainReverse(true);
    const std::vector<float> backward = renderBlocks(engine, 1000);
    for (std::uint32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(backward[k], forward[999 - k]) << k;
}

TEST_F(GrainRender, ModulatorPhaseCarriesAcrossGrainsAndBlocks)
{
    struct Case {
        float pitch, depth, smooth;
    };
    // Slow and fast phases, full and no smoothing, a phase that falls, and one that
    // runs more than a turn per frame.
    const Case cases[] = {{440.0f, 0.6f, 0.3f}, {65.4064f, 0.0f, 0.0f}, {20000.0f, 1.0f, 1.0f},
                          {-300.0f, 0.5f, 0.5f}, {250000.0f, 0.25f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        engine.reset();
        setRegion(10000, kFrames);
        tuneInterval(700);   // overlapping grains
        engine.setModPitch(c.pitch);
        engine.setModDepth(c.depth);
        engine.setModSmooth(c.smooth);
        const std::uint32_t advance = engine.grainAdvance();
        const float gain = this->gain();
        const std::vector<float> faded = this->faded();
        float none[1];
        engine.render(none, 0);   // builds the envelope

        // Reference: the phase runs on from grain to grain.
        test::ModulatorState mod{0.0f, c.pitch, c.depth, c.smooth};
        std::vector<float> expected(8 * 700 + 1000, 0.0f);
        for (std::uint32_t g = 0; g < 8; ++g) {
            const std::vector<float> grain = test::referenceGrain(faded, 10000 + g * advance, 1000, 1.0f,
                                                                  engine.envelope(), 10000, kFrames, kRate, mod);
            for (std::uint32_t k = 0; k < 1000; ++k)
                expected[g * 700 + k] += grain[k] * gain;
        }
        const std::vector<float> small = renderBlocks(engine, 8 * 700, 64);
        for (std::uint32_t n = 0; n < 8 * 700; ++n)
            ASSERT_EQ(small[n], expected[n]) << n;
        EXPECT_EQ(engine.modPhase(), mod.phase);

        engine.reset();
        setRegion(10000, kFrames);
        EXPECT_EQ(engine.modPhase(), 0.0f);
        EXPECT_EQ(renderBlocks(engine, 8 * 700, 4096), small);
    }
}

// A sample that is not a number, or infinite, makes a phase step that leaves the
// single range: the recursion starts the phase again from 0 there, whichever way it is
// run, so the grains after it are modulated as ever rather than by a phase stuck at NaN.
TEST_F(GrainRender, ASampleOutsideTheRangeRestartsThePhaseAtZero)
{
    const float samples[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    const std::vector<float> clean = data;
    for (float sample : samples) {
        SCOPED_TRACE(sample);
        engine.reset();
        data = clean;
        data[10500] = sample;
        engine.setAudioData(data.data(), kFrames);
        setRegion(10000, kFrames);
        tuneInterval(1000);
        engine.setModPitch(65.4064f);
        renderBlocks(engine, 1000);
        const std::vector<float> faded = this->faded();
        test::ModulatorState mod{0.0f, 65.4064f, 0.0f, 0.0f};
        test::referenceGrain(faded, 10000, 1000, 1.0f, engine.envelope(), 10000, kFrames, kRate, mod);
        EXPECT_TRUE(std::isfinite(mod.phase));
        EXPECT_EQ(engine.modPhase(), mod.phase);
    }
}

TEST_F(GrainRender, DepthZeroStillAdvancesThePhaseExactly)
{
    setRegion(10000, kFrames);
    tuneInterval(1000);
    engine.setModPitch(65.4064f);
    const std::vector<float> first = renderBlocks(engine, 1000);
    const std::vector<float> faded = this->faded();
    test::ModulatorState mod{0.0f, 65.4064f, 0.0f, 0.0f};
    const std::vector<float> grain =
        test::referenceGrain(faded, 10000, 1000, 1.0f, engine.envelope(), 10000, kFrames, kRate, mod);
    for (std::uint32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(first[k], grain[k] * 0.5f) << k;
    EXPECT_NE(mod.phase, 0.0f);
    EXPECT_EQ(engine.modPhase(), mod.phase);

    // A frequency of 0 leaves it where it is; a depth then uses the standing phase.
    engine.setModPitch(0.0f);
    engine.setModDepth(0.5f);
    const std::vector<float> out = renderBlocks(engine, 1000);
    EXPECT_EQ(engine.modPhase(), mod.phase);
    mod.pitch = 0.0f;
    mod.depth = 0.5f;
    const std::vector<float> next = test::referenceGrain(faded, 10000 + engine.grainAdvance(), 1000, 1.0f,
                                                         engine.envelope(), 10000, kFrames, kRate, mod);
    for (std::uint32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(out[k], next[k] * 0.5f) << k;
}

} // namespace
} // namespace quorvel
