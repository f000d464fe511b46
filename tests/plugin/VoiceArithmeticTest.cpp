// The voice's arithmetic on its own: note frequencies, gain, velocity, ramp lengths,
// and the envelope's mixing, fed with constant engine output so every output sample is
// the envelope value itself.
#include "engine/QuorvelCore.h"
#include "plugin/ControlMapping.h"
#include "plugin/NoteEnvelope.h"
#include "plugin/VoiceMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorvel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VoiceMapping, NoteFrequencyFollowsTransposeNoteAndBend)
{
    struct Case {
        float transpose, note, bend;
        double hz;
    };
    // The cases work out as 440 * 2^(s / 12), with s = (note - 69) + bend + 48 * (transpose -
    // 0.5). Transpose 0.75 with note 57 gives 12 - 12 = 0, so 440 Hz. Every row lands on a whole
    // octave, which is why the results can be compared exactly.
    const Case cases[] = {
        {0.5f, 69.0f, 0.0f, 440.0},  {0.5f, 81.0f, 0.0f, 880.0},  {1.0f, 69.0f, 0.0f, 1760.0},
        {0.0f, 69.0f, 0.0f, 110.0},  {0.5f, 57.0f, 12.0f, 440.0}, {0.5f, 69.0f, -24.0f, 110.0},
        {0.75f, 69.0f, 0.0f, 880.0},  {0.75f, 57.0f, 0.0f, 440.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voice::noteFrequency(440.0f, c.transpose, c.bend, c.note), c.hz)
            << "transpose " << c.transpose << " note " << c.note << " bend " << c.bend;
    // One semitone is not a power of two, so this value needs a tolerance.
    EXPECT_NEAR(voice::noteFrequency(440.0f, 0.5f, 0.0f, 70.0f), 466.1637615, 1e-6);
}

// The envelope the mapping names is the one an engine given its controls asks for: the
// envelope preparation relies on it to build what the render will look up.
TEST(VoiceMapping, TheMappedGrainLengthAndTypeAreWhatTheEngineTakes)
{
    ParameterValues values{};
    for (const ParameterSpec& p : kParameters)
        values[p.id] = p.constructionValue;
    for (const double rate : {22050.0, 44100.0, 88200.0, 96000.0, 192000.0}) {
        // One engine serves all the sizes at a rate, so each setControls has to replace what the
        // previous size left behind.
        QuorvelCore engine(static_cast<float>(rate));
        for (const float size : {0.0f, 0.05f, 0.3f, 0.8f, 0.999f, 1.0f}) {
            values[kParam_GrainSize] = size;
            // Type runs opposite to size, so both controls change on every pass and the ends of
            // one meet the ends of the other.
            values[kParam_EnvelopeType] = 1.0f - size;
            const VoiceControls c = mapControls(values, rate);
            engine.setControls(c.engine);
            EXPECT_EQ(engine.grainLength(), c.grainLength) << "size " << size << " at " << rate;
            EXPECT_EQ(engine.eType(), c.engine.eType) << "size " << size << " at " << rate;
        }
    }
}

TEST(VoiceMapping, ScaledControlsShiftAndVelocity)
{
    EXPECT_EQ(voice::scaledControl(0.0f), 0.1f);
    EXPECT_EQ(voice::scaledControl(1.0f), 1.0f);
    // The expected value is computed in double and narrowed once at the end; the same sum done in
    // float could round differently and miss the exact comparison.
    EXPECT_EQ(voice::scaledControl(0.8f), static_cast<float>(0.9 * double(0.8f) + 0.1));
    // The shift is linear around the centre: (x - 0.5) * 10000, so 0.5 means none.
    EXPECT_EQ(voice::frequencyShift(0.5f), 0.0f);
    EXPECT_EQ(voice::frequencyShift(1.0f), 5000.0f);
    EXPECT_EQ(voice::frequencyShift(0.0f), -5000.0f);

    struct Case {
        float velocity;
        int byte;
    };
    // The fraction is dropped first and the low eight bits are kept: 300.9 becomes 300, then 300 -
    // 256 = 44, and -1 wraps to 255. NaN, the infinities and 1e30 fit no integer type, where a
    // plain cast would be undefined, so they are pinned to 0.
    const Case cases[] = {{127.0f, 127}, {300.0f, 44}, {300.9f, 44}, {0.5f, 0}, {256.0f, 0},
                          {-1.0f, 255},  {kNaN, 0},    {kInf, 0},    {-kInf, 0}, {1e30f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(voice::velocityByte(c.velocity), c.byte) << c.velocity;
}

TEST(VoiceMapping, GainAndRampLengthsStayFiniteForAnyParameter)
{
    // 0.33 * 127 * 0.05 = 2.0955; the tolerance is there because 0.33 has no exact float.
    EXPECT_NEAR(voice::noteGain(0.33f, 127), 2.0955, 1e-6);
    EXPECT_EQ(voice::noteGain(0.0f, 127), 0.0f);
    EXPECT_EQ(voice::attackLength(44100.0, 0.0f), 0.0);
    // A parameter of 1 stands for 15 seconds: 15 * 44100 = 661500. The release below scales the
    // same way, 0.5 * 15 * 48000 = 360000.
    EXPECT_EQ(voice::attackLength(44100.0, 1.0f), 661500.0);
    EXPECT_EQ(voice::releaseLength(48000.0, 0.5f), 360000.0);

    // Beyond the nominal range the nearest end of it is used.
    for (float bad : {kNaN, kInf, -kInf, -0.5f, 7.0f, 1e30f}) {
        // 255 is the largest value a velocity byte can hold, so the bound is checked at the
        // loudest note.
        const float gain = voice::noteGain(bad, 255);
        EXPECT_TRUE(std::isfinite(gain)) << bad;
        EXPECT_LE(gain, voice::noteGain(1.0f, 255)) << bad;
        EXPECT_GE(gain, 0.0f) << bad;
        for (double length : {voice::attackLength(44100.0, bad), voice::releaseLength(44100.0, bad)}) {
            EXPECT_TRUE(std::isfinite(length)) << bad;
            EXPECT_GE(length, 0.0) << bad;
            EXPECT_LE(length, 661500.0) << bad;
        }
    }
}

TEST(NoteEnvelope, FadeLengthsAreWholeMillisecondsOfTheRate)
{
    struct Case {
        double rate;
        float fastRelease, attackMin;
    };
    // Samples per millisecond are cut to a whole number before multiplying by 15 and 5: 44100 Hz
    // gives 44, hence 660 and 220, not 661.5 and 220.5. At 500 Hz the whole number is 0, and so
    // are both lengths.
    const Case cases[] = {{44100.0, 660.0f, 220.0f}, {48000.0, 720.0f, 240.0f}, {96000.0, 1440.0f, 480.0f},
                          {22050.0, 330.0f, 110.0f}, {500.0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        NoteEnvelope e;
        e.prepare(c.rate);
        EXPECT_EQ(e.fastReleaseSamples(), c.fastRelease) << c.rate;
        EXPECT_EQ(e.attackMinSamples(), c.attackMin) << c.rate;
        EXPECT_EQ(e.attackCounter(), 0.0f);
    }
}

// Engine output of constant 1.0, gain 1: what lands in the output is the envelope.
class EnvelopeMix : public ::testing::Test {
protected:
    // At this rate the shortest attack is 220 frames and the fast release 660; the numbers in the
    // tests below rest on that.
    void SetUp() override { envelope.prepare(44100.0); }

    void attack(std::uint32_t frames, double attackLength = 0.0, float gain = 1.0f)
    {
        reset(frames);
        envelope.mixAttack(left.data(), right.data(), ones.data(), twos.data(), frames, gain, attackLength);
    }
    std::uint32_t release(std::uint32_t frames, double releaseLength = 0.0)
    {
        reset(frames);
        return envelope.mixRelease(left.data(), right.data(), ones.data(), twos.data(), frames, 1.0f, releaseLength);
    }
    std::uint32_t fastRelease(std::uint32_t frames)
    {
        reset(frames);
        return envelope.mixFastRelease(left.data(), right.data(), ones.data(), twos.data(), frames, 1.0f);
    }
    // Only the buffers start afresh. The envelope keeps its level and counter, so a release called
    // after an attack carries on from where that attack stopped.
    void reset(std::uint32_t frames)
    {
        ones.assign(frames, 1.0f);
        // The right input is twice the left, so swapped or duplicated channels show up in the
        // output.
        twos.assign(frames, 2.0f);
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
    }

    NoteEnvelope envelope;
    std::vector<float> ones, twos, left, right;
};

TEST_F(EnvelopeMix, AttackRampsOverTheMinimumThenPlaysAtFullGain)
{
    attack(300);
    EXPECT_EQ(left[0], 0.0f) << "the first frame is silent";
    for (std::uint32_t k = 0; k < 220; ++k) {
        // The comparison is exact: frame k must equal k / 220 worked out in double and then
        // narrowed.
        EXPECT_EQ(left[k], static_cast<float>(k / 220.0)) << k;
        EXPECT_EQ(right[k], 2.0f * static_cast<float>(k / 220.0)) << k;
    }
    // Past the ramp the output is the full gain itself, not the stored level, which is still
    // 219/220.
    for (std::uint32_t k = 220; k < 300; ++k)
        ASSERT_EQ(left[k], 1.0f) << k;
    EXPECT_EQ(envelope.attackCounter(), 220.0f);
    EXPECT_DOUBLE_EQ(envelope.level(), 219.0 / 220.0) << "the level stays at the last ramp value";
    EXPECT_FLOAT_EQ(envelope.attackEnvelope(), 219.0f / 220.0f);

    // The ramp goes on across slices, and a longer attack stretches it.
    NoteEnvelope longer;
    longer.prepare(44100.0);
    std::vector<float> first(100, 0.0f), second(100, 0.0f), in(100, 1.0f);
    longer.mixAttack(first.data(), nullptr, in.data(), in.data(), 100, 1.0f, 441.0);
    longer.mixAttack(second.data(), nullptr, in.data(), in.data(), 100, 1.0f, 441.0);
    // The ramp is 441 + 220 = 661 frames long, and index 99 of the second slice is frame 100 + 99
    // = 199 of the note.
    EXPECT_EQ(second[99], static_cast<float>(199.0 / 661.0)) << "a mono bus gets the left channel only";
}

TEST_F(EnvelopeMix, ReleaseFallsFromTheLevelReachedAndEndsAtZero)
{
    attack(300);
    const std::uint32_t end = release(1000);
    // 219/220 in steps of 1/660 reaches zero after 657 steps, give or take the last
    // rounding; the end is the first frame that finds the level already there.
    ASSERT_NE(end, NoteEnvelope::kNoEnd);
    EXPECT_GE(end, 657u);
    EXPECT_LE(end, 658u);
    EXPECT_LE(envelope.level(), 0.0);
    // The level drops before the frame is written: frame 0 is already one step down, and frame 99
    // is 100 steps down.
    EXPECT_NEAR(left[0], 219.0 / 220.0 - 1.0 / 660.0, 1e-7);
    EXPECT_NEAR(left[99], 219.0 / 220.0 - 100.0 / 660.0, 1e-7);
    EXPECT_NEAR(right[99], 2.0 * (219.0 / 220.0 - 100.0 / 660.0), 2e-7);
    for (std::uint32_t k = 1; k < end; ++k)
        ASSERT_LT(left[k], left[k - 1]) << k;
    // After the end the level stays where the last step left it, at most one step below 0.
    EXPECT_LE(std::fabs(left[end]), 1.0f / 660.0f + 1e-7f);
    for (std::uint32_t k = end; k < 1000; ++k)
        ASSERT_EQ(left[k], left[end]) << k;

    // A release length stretches the fade: fastReleaseSamples + length frames from 1.
    NoteEnvelope slow;
    slow.prepare(44100.0);
    std::vector<float> out(1200, 0.0f), in(1200, 1.0f);
    slow.mixAttack(out.data(), nullptr, in.data(), in.data(), 300, 1.0f, 0.0);
    // The fade takes 660 + 340 = 1000 frames from full level; from 219/220 that is about 995.5
    // steps.
    const std::uint32_t slowEnd = slow.mixRelease(out.data(), nullptr, in.data(), in.data(), 1200, 1.0f, 340.0);
    EXPECT_GE(slowEnd, 994u);
    EXPECT_LE(slowEnd, 996u);
}

TEST_F(EnvelopeMix, FastReleaseEndsWithinFifteenMilliseconds)
{
    attack(300);
    const std::uint32_t end = fastRelease(800);
    EXPECT_GE(end, 657u);
    // The fade is 15 * 44 = 660 frames from full level, and starting at 219/220 it needs about
    // 657.
    EXPECT_LE(end, 660u);
    EXPECT_NEAR(left[0], 219.0 / 220.0 - 1.0 / 660.0, 1e-7);
}

TEST_F(EnvelopeMix, ReleaseBeforeAnyRampEndsAtOnceAndZeroFramesChangeNothing)
{
    EXPECT_EQ(release(10), 0u) << "a level of 0 has nowhere to fall";
    // Stopping inside the 220-frame ramp leaves level and counter at values where any unwanted
    // change would show.
    attack(100);
    const double level = envelope.level();
    const float counter = envelope.attackCounter();
    attack(0);
    // With no frames to look at, no end can be reported, and the fade must not advance either.
    EXPECT_EQ(release(0), NoteEnvelope::kNoEnd);
    EXPECT_EQ(fastRelease(0), NoteEnvelope::kNoEnd);
    EXPECT_EQ(envelope.level(), level);
    EXPECT_EQ(envelope.attackCounter(), counter);
}

TEST(NoteEnvelopeRates, AFadeAtARateBelowOneKilohertzStillEndsFinite)
{
    NoteEnvelope e;
    e.prepare(500.0);  // whole milliseconds of 0 samples
    std::vector<float> out(8, 0.0f), in(8, 1.0f);
    // The minimum is 0 here, so the 2 extra frames are the whole ramp, and they lift the level
    // above zero for the release to bring down.
    e.mixAttack(out.data(), nullptr, in.data(), in.data(), 4, 1.0f, 2.0);
    // The fast release length is 0 samples, so a step taken as 1 / length would be infinite; the
    // fade still has to end within these 8 frames and write finite values.
    EXPECT_NE(e.mixFastRelease(out.data(), nullptr, in.data(), in.data(), 8, 1.0f), NoteEnvelope::kNoEnd);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace quorvel
