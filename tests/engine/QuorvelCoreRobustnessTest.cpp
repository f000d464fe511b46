/*
 * Drives QuorvelCore with awkward input and checks that its output stays exact, silent or finite
 * as the case demands. Most tests hand the engine a pointer to sample data, set the controls
 * through voiceControls, render in blocks and compare floats exactly, often against a second
 * engine that has had a different past. Since controls persist between blocks, a test that wants
 * other values sets them after voiceControls, which would overwrite them. The tests rely on
 * reset() to bring a used engine back to the state of a new one.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quorvel {
namespace {

using test::renderBlocks;
using test::testSignal;

// What a voice does for one block at its construction settings, with its own loop.
void voiceControls(QuorvelCore& engine, std::uint32_t loopStart, std::uint32_t loopStop)
{
    engine.setPitch(261.62556f);
    engine.setModPitch(65.40639f);
    engine.setModDepth(0.0f);
    engine.setModSmooth(0.0f);
    engine.setGrainSize(0.82f);
    engine.setDensity(0.50248f);
    engine.setSpeed(0.4286f);
    engine.setEType(0.55f);
    engine.setGranularMode(false);
    engine.setQuantize(false);
    engine.setFileReverse(false);
    engine.setGrainReverse(false);
    engine.setLoopActive(true);
    engine.setLoopStartIndex(loopStart);
    engine.setLoopStopIndex(loopStop);
    engine.setRndAmount(0.0f);
    engine.setDryWet(0.0f);
    engine.setShift(0.0f);
    engine.setSpread(0.0f);
    engine.setClip(0.0f);
}

// Sends the controls again before each block, as a voice would, and resets afterwards so that the
// next note starts from the same state. The 8192 frames are sixteen blocks of 512; a length that
// is not a multiple of 512 would make the last render write past the end of the vector.
std::vector<float> playNote(QuorvelCore& engine, std::uint32_t loopStart, std::uint32_t loopStop)
{
    std::vector<float> out(8192);
    for (std::uint32_t done = 0; done < out.size(); done += 512) {
        voiceControls(engine, loopStart, loopStop);
        engine.render(out.data() + done, 512);
    }
    engine.reset();
    return out;
}

// Two engines read one buffer in turn, so a fade written into the samples by either would be heard
// in the next note of both. Exact equality over ten notes also catches state that survives
// reset().
TEST(QuorvelCoreFadeOnRead, NotesSoundAlikeThroughResetsAndSharedData)
{
    const std::vector<float> original = testSignal(44100);
    std::vector<float> data = original;
    QuorvelCore first(44100.0f), second(44100.0f);
    first.setAudioData(data.data(), 44100);
    second.setAudioData(data.data(), 44100);

    const std::vector<float> note1 = playNote(first, 20000, 22500);
    bool anySound = false;
    for (float v : note1)
        anySound = anySound || v != 0.0f;
    // Without this check, two silent engines would compare equal and the rest of the test would
    // prove nothing.
    ASSERT_TRUE(anySound);
    for (int note = 2; note <= 10; ++note) {
        const std::vector<float> other = playNote(second, 20000, 22500);
        EXPECT_EQ(other, note1) << "second engine, note " << note;
        EXPECT_EQ(playNote(first, 20000, 22500), note1) << "note " << note;
    }
    // The buffer must come back bit for bit, because the engine keeps reading the caller's samples
    // and applies its fades only to what it reads.
    EXPECT_EQ(data, original);

    // New data under the same bounds is still played faded: an engine that has
    // faded nothing yet plays it exactly like one that has played many notes.
    std::vector<float> fresh = testSignal(44100);
    // Scaling by -0.5 makes the new data differ from the old at every non-zero sample, so playing
    // stale samples or stale fade results would show up.
    for (float& v : fresh)
        v *= -0.5f;
    first.setAudioData(fresh.data(), 44100);
    QuorvelCore third(44100.0f);
    third.setAudioData(fresh.data(), 44100);
    EXPECT_EQ(playNote(first, 20000, 22500), playNote(third, 20000, 22500));
}

TEST(QuorvelCoreRegions, EmptyOrImpossibleRegionsRenderSilence)
{
    const std::vector<float> data = testSignal(10000);
    struct Case {
        const char* name;
        const float* data;
        std::uint32_t frames, start, stop;
    };
    // The limits are taken one step apart where possible: a stop of 10001 is a single frame beyond
    // the 10000 available. The last two cases differ in kind: a valid pointer with a length of
    // zero, then a null pointer with a region that looks playable.
    const Case cases[] = {
        {"stop 0", data.data(), 10000, 0, 0},
        {"stop equals start", data.data(), 10000, 500, 500},
        {"stop before start", data.data(), 10000, 600, 500},
        {"stop past the data", data.data(), 10000, 0, 10001},
        {"start and stop past the data", data.data(), 10000, 20000, 30000},
        {"no frames", data.data(), 0, 0, 0},
        {"no data", nullptr, 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvelCore engine(44100.0f);
        engine.setAudioData(c.data, c.frames);
        voiceControls(engine, c.start, c.stop);
        // Filled with ones so that a render which returned early without writing would fail;
        // silence has to be written into the buffer.
        std::vector<float> out(4096, 1.0f);
        // Twenty blocks of 4096 make 81920 frames, enough to catch a grain that is scheduled late
        // instead of in the first block.
        for (int block = 0; block < 20; ++block) {
            voiceControls(engine, c.start, c.stop);
            engine.render(out.data(), 4096);
            ASSERT_EQ(out, std::vector<float>(4096, 0.0f));
        }
    }

    // A region that becomes playable again plays.
    QuorvelCore engine(44100.0f);
    engine.setAudioData(data.data(), 10000);
    std::vector<float> out(4096);
    // The same engine first renders an empty region and then a playable one, which shows that
    // silence is not a state it gets stuck in.
    voiceControls(engine, 0, 0);
    engine.render(out.data(), 4096);
    voiceControls(engine, 0, 10000);
    engine.render(out.data(), 4096);
    EXPECT_NE(out[1000], 0.0f);
}

TEST(QuorvelCoreRegions, UnusableSampleRateRendersSilence)
{
    const std::vector<float> data = testSignal(1000);
    // Zero, NaN and a negative rate each fail in their own way when buffer sizes are derived from
    // them. The engine must still construct, take controls and write zeros over the ones in the
    // buffer.
    for (float rate : {0.0f, NAN, -44100.0f}) {
        QuorvelCore engine(rate);
        engine.setAudioData(data.data(), 1000);
        voiceControls(engine, 0, 1000);
        std::vector<float> out(512, 1.0f);
        engine.render(out.data(), 512);
        EXPECT_EQ(out, std::vector<float>(512, 0.0f)) << rate;
    }
}

// The loop starts at 2000 but the expected position is 0, so the fallback is the first frame of
// the data and not the loop start. The scatter amount has to follow voiceControls, which sets it
// to zero.
TEST(QuorvelCoreScatter, UnusableScatterRestartsAtTheBeginning)
{
    const std::vector<float> data = testSignal(10000);
    for (float amount : {1e30f, -1e30f, INFINITY, NAN}) {
        SCOPED_TRACE(amount);
        QuorvelCore engine(44100.0f);
        engine.setAudioData(data.data(), 10000);
        voiceControls(engine, 2000, 10000);
        engine.setRndAmount(amount);
        float out[16];
        engine.render(out, 16);
        EXPECT_EQ(engine.readPosition(), 0);
    }
}

TEST(QuorvelCoreRing, IntervalsLongerThanTheRingLandOnTime)
{
    // Plain mode with density and speed at their lowest: the interval, 230080 frames,
    // exceeds the three-second ring; every grain must still start on its frame.
    std::vector<float> data(400000, 0.5f);
    QuorvelCore engine(44100.0f);
    engine.setAudioData(data.data(), 400000);
    engine.setPitch(static_cast<float>(test::kMiddleC));
    engine.setGrainSize(1.0f);
    engine.setDensity(0.1f);
    engine.setSpeed(0.0f);
    engine.setEType(0.5f);
    engine.setLoopActive(true);
    const std::uint32_t interval = engine.grainInterval();
    ASSERT_EQ(interval, 230080u);
    ASSERT_GT(interval, engine.ringSize());

    const std::vector<float> out = renderBlocks(engine, 4 * interval, 4096);
    // The gain is half the grain length over the interval: 6615 / 230080, about 0.02875. It is
    // worked out in double and rounded once to float, since the comparison below allows no
    // tolerance.
    const float gain = static_cast<float>(0.5 * 13230.0 / interval);
    // Grains 1 to 3 should start at frames 230080, 460160 and 690240, and all of them end inside
    // the 920320 frames rendered.
    for (std::uint32_t grain = 1; grain < 4; ++grain)
        for (std::uint32_t k = 0; k < 13230; ++k)
            ASSERT_EQ(out[grain * interval + k], engine.envelope()[k] * 0.5f * gain) << grain << " " << k;
    // Between grains the output must be exactly zero. A grain placed modulo the 132300-frame ring,
    // and so too early, would sound in this gap.
    for (std::uint32_t n = 13230; n < interval; ++n)
        ASSERT_EQ(out[2 * interval + n], 0.0f) << n;
}

// Random controls, NaN, infinities and far out-of-range values included, with random
// regions and block sizes: every sample stays finite and the timing bounded. Run
// under the address sanitizer, this also shows that no read or write leaves a buffer.
TEST(QuorvelCoreFuzz, AnyControlValuesGiveFiniteOutput)
{
    // The fixed seed lets a failing block number be reached again on the same standard library;
    // the distribution's exact results may differ between libraries.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, -1.0f, 2.0f, 1e-40f, 0.0f, 1.0f};
    // About three values in ten come from the specials and the rest from the given range, so that
    // ordinary and extreme controls meet in one block.
    auto value = [&](float lo, float hi) {
        const float pick = unit(rng);
        if (pick < 0.3f)
            return specials[rng() % std::size(specials)];
        return lo + (hi - lo) * unit(rng);
    };

    const std::uint32_t frames = 6000;
    const std::vector<float> data = testSignal(frames);
    QuorvelCore engine(8000.0f);
    engine.setAudioData(data.data(), frames);
    std::vector<float> out(256);
    for (int block = 0; block < 600; ++block) {
        engine.setPitch(value(0.0f, 20000.0f));
        engine.setModPitch(value(0.0f, 20000.0f));
        engine.setModDepth(value(0.0f, 1.0f));
        engine.setModSmooth(value(0.0f, 1.0f));
        engine.setGrainSize(value(0.1f, 1.0f));
        engine.setDensity(value(0.1f, 1.0f));
        engine.setSpeed(value(0.0f, 1.0f));
        engine.setEType(value(0.1f, 1.0f));
        engine.setGranularMode(rng() % 2);
        engine.setQuantize(rng() % 2);
        engine.setGrainReverse(rng() % 2);
        engine.setLoopActive(rng() % 4 != 0);
        // Bounds change in about one block in eight, so a region lasts long enough to play. They
        // run up to 6099 for 6000 frames and are drawn separately, which also gives stops before
        // starts and regions past the data.
        if (rng() % 8 == 0) {
            engine.setLoopStartIndex(rng() % (frames + 100));
            engine.setLoopStopIndex(rng() % (frames + 100));
        }
        engine.setRndAmount(value(0.0f, 1.0f));
        engine.setDryWet(rng() % 4 == 0 ? value(0.0f, 1.0f) : 0.0f);
        engine.setShift(value(-5000.0f, 5000.0f));
        engine.setSpread(value(0.0f, 1.0f));
        engine.setClip(value(0.0f, 1.0f));
        if (rng() % 50 == 0)
            engine.reset();

        // Gives 1 to 256 frames, so a render never exceeds the 256-sample buffer.
        const std::uint32_t count = 1 + rng() % 256;
        engine.render(out.data(), count);
        ASSERT_LE(engine.grainLength(), engine.grainCapacity());
        ASSERT_GE(engine.grainInterval(), 1u);
        for (std::uint32_t n = 0; n < count; ++n)
            ASSERT_TRUE(std::isfinite(out[n])) << "block " << block << " frame " << n;
        // The modulation phase carries over from block to block, so a NaN there could spoil later
        // blocks even while this one still looks fine.
        ASSERT_TRUE(std::isfinite(engine.modPhase()));
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Clearing the ring touches only the frames that may hold sound. Whatever the grains
// did before (wrapping the ring, reversed, spaced further apart than the ring is long),
// a cleared engine plays exactly like a new one.
TEST(QuorvelCoreRing, ClearsOnlyWhatHoldsSoundAndLeavesNothingBehind)
{
    struct Case {
        const char* name;
        float grainSize, density, speed;
        bool reverse;
        std::uint32_t block;
    };
    const Case cases[] = {
        {"construction values", 0.82f, 0.50248f, 0.4286f, false, 512},
        {"reversed grains, long blocks", 0.9f, 0.8f, 0.9f, true, 8192},
        {"intervals longer than the ring", 0.3f, 0.0f, 0.0f, false, 4096},
        {"short dense grains", 0.05f, 1.0f, 1.0f, false, 64},
    };
    const std::vector<float> data = test::testSignal(60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the case's values after voiceControls, which would otherwise put its own grain
        // size, density, speed and direction back on each block.
        auto play = [&](QuorvelCore& engine) {
            std::vector<float> out(12 * c.block);
            for (std::uint32_t done = 0; done < out.size(); done += c.block) {
                voiceControls(engine, 1000, 59000);
                engine.setGrainSize(c.grainSize);
                engine.setDensity(c.density);
                engine.setSpeed(c.speed);
                engine.setGrainReverse(c.reverse);
                engine.render(out.data() + done, c.block);
            }
            return out;
        };
        QuorvelCore used(44100.0f), fresh(44100.0f);
        used.setAudioData(data.data(), 60000);
        fresh.setAudioData(data.data(), 60000);
        // Leaves the engine dirty; the output is dropped because only the state left behind
        // matters.
        play(used);
        // At density zero the mapped density is 0.25 and grains start many grain lengths apart, so
        // playing may well end in a gap with nothing held.
        if (c.density > 0.0f) {
            // Sound is under way: in grains still to be added, or in the ring.
            EXPECT_GT(used.ringHeldFrames() + used.pendingGrains(), 0u);
            // Bounds the work of a clear: with 512-frame blocks at 44100 Hz at most 13230 + 512 =
            // 13742 frames are held, out of a ring of 132300.
            EXPECT_LE(used.ringHeldFrames(), used.grainCapacity() + c.block);
        }
        used.reset();
        EXPECT_EQ(used.ringHeldFrames(), 0u);
        EXPECT_EQ(used.pendingGrains(), 0u);
        const std::vector<float> expected = play(fresh);
        EXPECT_EQ(play(used), expected);

        // New data while sounding clears the ring as well.
        used.setAudioData(data.data(), 60000);
        EXPECT_EQ(used.ringHeldFrames(), 0u);
        // Both engines have now played, so both are reset to compare them from the same starting
        // point.
        used.reset();
        fresh.reset();
        EXPECT_EQ(play(used), play(fresh));
    }
}

} // namespace
} // namespace quorvel
