/*
 * Drives engines through their setters and reads back the grain length, advance and interval they
 * derive, along with the flags that tell a later render what has changed. Results depend on call
 * order: density is mapped under the mode in force when it is set, and the interval is worked out
 * from the advance. Tests therefore repeat calls or order them deliberately. Most expected values
 * are exact integers, so a change from truncating to rounding shows up as a failure.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

TEST(QuorvelCoreTiming, BufferSizesFollowTheSampleRate)
{
    // Capacity is 0.3 s of frames and the ring ten times that: 44100 × 0.3 = 13230, and 132300.
    // The full grain size fills the capacity exactly.
    struct Case {
        float rate;
        std::uint32_t capacity, ring, longest;
    };
    for (const Case& c : {Case{44100.0f, 13230, 132300, 13230}, Case{48000.0f, 14400, 144000, 14400},
                          Case{96000.0f, 28800, 288000, 28800}}) {
        SCOPED_TRACE(c.rate);
        QuorvelCore engine(c.rate);
        EXPECT_EQ(engine.grainCapacity(), c.capacity);
        EXPECT_EQ(engine.ringSize(), c.ring);
        engine.setGrainSize(1.0f);
        EXPECT_EQ(engine.grainLength(), c.longest);
    }
    QuorvelCore engine(44100.0f);
    engine.setGrainSize(0.1f);
    // The control is squared before it scales the length: 441 + (13230 - 441) × 0.01 = 568.89,
    // truncated to 568.
    EXPECT_EQ(engine.grainLength(), 568u);
}

// The floats are raw control values as passed to the setters, not the mapped ones; the last three
// fields are the expected results in frames.
struct TimingCase {
    const char* name;
    bool granular, quantize;
    float size, density, speed;
    std::uint32_t length, advance, interval;
};

// Two blocks' worth of the voice's control order, so that a mode switch has been
// followed by a density call mapped under the new mode.
void applyTimingControls(QuorvelCore& engine, const TimingCase& c)
{
    for (int block = 0; block < 2; ++block) {
        engine.setGrainSize(c.size);
        engine.setDensity(c.density);
        engine.setSpeed(c.speed);
        engine.setGranularMode(c.granular);
        engine.setQuantize(c.quantize);
    }
}

TEST(QuorvelCoreTiming, SteadyStateAdvanceAndInterval)
{
    const TimingCase cases[] = {
        // trunc(6615 / 4) and trunc(1653 / 5)
        {"plain", false, false, 1.0f, 1.0f, 1.0f, 13230, 1653, 330},
        // trunc(1323 / 16); speed 0.1 in single makes trunc(3307.5 / 0.10000000149)
        {"granular", true, false, 1.0f, 1.0f, 0.0f, 13230, 82, 33074},
        // speed 5 > 3 with q = 16 (ratio 6): trunc(N × 3) and trunc(advance / 6)
        {"quantized fast", false, true, 1.0f, 0.5f, 1.0f, 13230, 39690, 6615},
        // q = floor(0.25 × 16) = 4 (ratio 0.5): AP over density, then advance / 0.5
        {"quantized slow", false, true, 1.0f, 1.0f, 0.5f, 13230, 1653, 3306},
    };
    // A new engine for each row keeps timing left by one mode from leaking into the next.
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvelCore engine(44100.0f);
        applyTimingControls(engine, c);
        EXPECT_EQ(engine.grainLength(), c.length);
        EXPECT_EQ(engine.grainAdvance(), c.advance);
        EXPECT_EQ(engine.grainInterval(), c.interval);
    }
}

TEST(QuorvelCoreTiming, EachControlRecomputesOnlyTheTimingItOwns)
{
    QuorvelCore engine(44100.0f);
    engine.setGrainSize(1.0f);
    engine.setDensity(1.0f);
    engine.setSpeed(1.0f);
    ASSERT_EQ(engine.grainInterval(), 330u);

    // Turning quantize off recomputes nothing; the next speed call does.
    engine.setQuantize(true);
    // The switch divides the advance already in place, 1653, and gives 275; it does not bring in
    // the tripled length of the "quantized fast" row.
    EXPECT_EQ(engine.grainInterval(), 1653u / 6);
    engine.setQuantize(false);
    EXPECT_EQ(engine.grainInterval(), 1653u / 6);
    // Speed is already 1.0, so this passes only if an unchanged value still recomputes the
    // interval.
    engine.setSpeed(1.0f);
    EXPECT_EQ(engine.grainInterval(), 330u);

    // Switching to granular mode uses the density mapped under the plain mode (4.0).
    engine.setGranularMode(true);
    // 1323 / 4 = 330.75, truncated to 330; once density is mapped to 16 the same numerator gives
    // 82.
    EXPECT_EQ(engine.grainAdvance(), static_cast<std::uint32_t>(0.1 * 13230 / 4.0));
    engine.setDensity(1.0f);
    EXPECT_FLOAT_EQ(engine.density(), 16.0f);
    EXPECT_EQ(engine.grainAdvance(), 82u);

    // Back to plain: a grain-size set and a mode switch take half an odd length rounded
    // down, a density set does not.
    engine.setGranularMode(false);
    engine.setDensity(0.0f);
    ASSERT_EQ(engine.density(), 0.25f);
    // The length has to be odd for the two paths to differ: 3353 / 0.25 = 13412, but 3353.5 / 0.25
    // = 13414.
    engine.setGrainSize(0.7f);
    ASSERT_EQ(engine.grainLength(), 6707u);
    EXPECT_EQ(engine.grainAdvance(), 13412u);
    engine.setDensity(0.0f);
    EXPECT_EQ(engine.grainAdvance(), 13414u);
    engine.setGranularMode(true);
    engine.setGranularMode(false);
    EXPECT_EQ(engine.grainAdvance(), 13412u);
}

TEST(QuorvelCoreTiming, GrainSizeRaisesTheRebuildOnlyForANewLength)
{
    QuorvelCore engine(44100.0f);
    float out[1];
    engine.setGrainSize(0.5f);
    EXPECT_TRUE(engine.envelopeRebuildPending());
    // Rendering zero frames is enough to clear the pending rebuild, without writing any output.
    engine.render(out, 0);
    EXPECT_FALSE(engine.envelopeRebuildPending());

    engine.setGrainSize(0.5f);
    EXPECT_FALSE(engine.envelopeRebuildPending());
    const std::uint32_t n = engine.grainLength();
    // A distinct float from 0.5, yet too close to change the truncated length: the stored size
    // moves while the envelope stays valid.
    engine.setGrainSize(0.5000001f);
    EXPECT_EQ(engine.grainLength(), n);
    EXPECT_EQ(engine.grainSize(), 0.5000001f * 0.5000001f);
    EXPECT_FALSE(engine.envelopeRebuildPending());

    engine.setEType(0.3f);
    EXPECT_TRUE(engine.envelopeRebuildPending());
    engine.render(out, 0);
    engine.setEType(0.3f);
    EXPECT_FALSE(engine.envelopeRebuildPending());
}

TEST(QuorvelCoreTiming, LoopIndicesMoveTheReadPositionOnlyWhenTheyChange)
{
    QuorvelCore engine(44100.0f);
    const std::vector<float> data = test::testSignal(20000);
    engine.setAudioData(data.data(), 20000);
    float out[1];
    engine.render(out, 0);
    ASSERT_FALSE(engine.loopChanged());

    engine.setLoopStartIndex(300);
    // The read position jumps within the setter itself, whereas the flag stays up until the next
    // render.
    EXPECT_EQ(engine.readPosition(), 300);
    EXPECT_TRUE(engine.loopChanged());
    engine.render(out, 0);
    EXPECT_FALSE(engine.loopChanged());
    engine.setLoopStartIndex(300);
    EXPECT_FALSE(engine.loopChanged());

    // After a reset a whole-sample loop raises nothing; a narrower one does.
    engine.reset();
    engine.setLoopStartIndex(0);
    engine.setLoopStopIndex(20000);
    EXPECT_FALSE(engine.loopChanged());
    // The stop index is exclusive, so 0 to 15000 is a loop of 15000 frames.
    engine.setLoopStopIndex(15000);
    EXPECT_TRUE(engine.loopChanged());
    EXPECT_EQ(engine.loopLength(), 15000u);
}

// Each setter is called on an engine that has not seen it before, which would expose one that
// mistakes its first value for an unchanged one.
TEST(QuorvelCoreTiming, FirstCallOfEverySetterTakesEffect)
{
    QuorvelCore engine(44100.0f);
    // A grain size before any density or speed must give usable timing.
    engine.setGrainSize(1.0f);
    EXPECT_EQ(engine.grainLength(), 13230u);
    // Neither density nor speed has been set here, so these bounds rest on the engine's initial
    // values.
    EXPECT_GE(engine.grainInterval(), 1u);
    EXPECT_LE(engine.grainInterval(), engine.ringSize());
    EXPECT_GT(engine.grainAdvance(), 0u);

    engine.setPitch(523.25116f);
    EXPECT_EQ(engine.playbackRate(), static_cast<float>(523.25116f / test::kMiddleC));
    engine.setModPitch(10.0f);
    EXPECT_EQ(engine.modPitch(), 10.0f);
    engine.setModDepth(0.5f);
    EXPECT_EQ(engine.modDepth(), 0.5f);
    engine.setModSmooth(0.5f);
    EXPECT_EQ(engine.modSmooth(), 0.5f);
    engine.setEType(0.1f);
    EXPECT_TRUE(engine.envelopeRebuildPending());
    engine.setGrainReverse(true);
    EXPECT_TRUE(engine.grainReverse());
    engine.setGranularMode(true);
    EXPECT_TRUE(engine.granularMode());
}

TEST(QuorvelCoreTiming, OutOfRangeControlsKeepTimingBounded)
{
    // Converting NaN or an out-of-range float to an unsigned integer is undefined in C++, so such
    // inputs must be dealt with before the cast. Squaring adds further extremes in single
    // precision: 1e30 overflows to infinity and 1e-30 underflows to zero.
    const float values[] = {NAN, INFINITY, -INFINITY, -1.0f, 1e30f, -1e30f, 3.0f, 1e-30f};
    for (bool granular : {false, true})
        for (bool quantize : {false, true})
            for (float size : values)
                for (float density : values)
                    for (float speed : values) {
                        // The loops build 4 × 8 × 8 × 8 = 2048 engines; the low rate keeps the
                        // buffers of each one small.
                        QuorvelCore engine(8000.0f);
                        // Modes go first so that the three controls below are mapped under the
                        // combination being tested.
                        engine.setGranularMode(granular);
                        engine.setQuantize(quantize);
                        engine.setGrainSize(size);
                        engine.setDensity(density);
                        engine.setSpeed(speed);
                        ASSERT_LE(engine.grainLength(), engine.grainCapacity());
                        ASSERT_GE(engine.grainInterval(), 1u);
                    }
}

} // namespace
} // namespace quorvel
