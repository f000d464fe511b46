#include "host/render/PerformanceRenderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// An instrument that logs what it is asked and sounds (a constant 0.5 left, -0.25
// right) from each note-on until `releaseFrames` after the matching note-off, playing
// every message at the frame its offset names.
class ScriptedInstrument : public InstrumentPort {
public:
    explicit ScriptedInstrument(std::uint64_t releaseFrames) : release_(releaseFrames) {}

    bool sendMidi(const MidiMessage& m, std::uint32_t offset) override
    {
        log.push_back("midi@" + std::to_string(position_ + offset) + ":" + std::to_string(m.status) + "," +
                      std::to_string(m.data1));
        pending_.emplace_back(position_ + offset, m);
        return true;
    }

    bool render(std::uint64_t start, std::uint32_t frames, float* left, float* right) override
    {
        if (start != position_)
            return false;
        log.push_back("render@" + std::to_string(start) + "+" + std::to_string(frames));
        for (std::uint32_t i = 0; i < frames; ++i) {
            while (!pending_.empty() && pending_.front().first <= start + i) {
                const MidiMessage m = pending_.front().second;
                pending_.erase(pending_.begin());
                if (m.isNoteOn())
                    ++held_;
                else if (m.isNoteOff() && held_ > 0 && --held_ == 0)
                    silentFrom_ = start + i + release_;
            }
            const bool sounding = held_ > 0 || start + i < silentFrom_;
            left[i] = sounding ? 0.5f : 0.0f;
            right[i] = sounding ? -0.25f : 0.0f;
        }
        position_ += frames;
        if (failAt && position_ >= *failAt) {
            error = "render failed";
            return false;
        }
        return true;
    }

    std::string lastError() const override { return error; }

    std::vector<std::string> log;
    std::optional<std::uint64_t> failAt;
    std::string error;

private:
    std::uint64_t release_;
    std::uint64_t position_ = 0;
    std::uint64_t silentFrom_ = 0;
    int held_ = 0;
    std::vector<std::pair<std::uint64_t, MidiMessage>> pending_;
};

class CollectingSink : public FrameSink {
public:
    bool write(const float* interleaved, std::size_t frames) override
    {
        samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
        return frames <= acceptFrames ? (acceptFrames -= frames, true) : false;
    }
    std::string lastError() const override { return "disk full"; }

    std::vector<float> samples;
    std::size_t acceptFrames = ~std::size_t(0);
};

EventSchedule noteSchedule(double onSeconds, double offSeconds)
{
    return EventSchedule({{onSeconds, MidiMessage{0x90, 60, 100}}, {offSeconds, MidiMessage{0x80, 60, 0}}}, 1000.0);
}

TEST(PerformanceRendererTest, DeliversEachEventWithItsFrameBeforeTheGridSliceItFallsIn)
{
    ScriptedInstrument instrument(0);
    const EventSchedule schedule = noteSchedule(0.005, 0.009);
    PerformanceRenderer renderer(instrument, schedule, 4);
    CollectingSink sink;
    LengthPolicy length;
    length.fixedFrames = 12;
    const RenderOutcome outcome = renderer.run(length, sink);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.frames, 12u);
    EXPECT_THAT(instrument.log, testing::ElementsAre("render@0+4", "midi@5:144,60", "render@4+4", "midi@9:128,60",
                                                     "render@8+4"));
    // Interleaved left/right, sound exactly on frames 5..8.
    ASSERT_EQ(sink.samples.size(), 24u);
    for (std::size_t f = 0; f < 12; ++f) {
        const bool sounding = f >= 5 && f < 9;
        EXPECT_EQ(sink.samples[2 * f], sounding ? 0.5f : 0.0f) << f;
        EXPECT_EQ(sink.samples[2 * f + 1], sounding ? -0.25f : 0.0f) << f;
    }
}

struct LengthCase {
    std::string name;
    double onSeconds, offSeconds;     // the one note, at 1000 frames a second
    std::uint64_t instrumentRelease;  // how long the instrument really sounds after the off
    std::uint64_t releaseFrames;      // what the policy allows for it
    std::uint32_t block;
    std::uint64_t tail, max;
    std::uint64_t expectedFrames;
    bool stoppedAtMaximum = false;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class DefaultLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(DefaultLengthTest, RunsUntilSilentAfterTheLastEventThenAddsTheTail)
{
    const LengthCase& c = GetParam();
    ScriptedInstrument instrument(c.instrumentRelease);
    const EventSchedule schedule = noteSchedule(c.onSeconds, c.offSeconds);
    PerformanceRenderer renderer(instrument, schedule, c.block);
    CollectingSink sink;
    LengthPolicy length;
    length.releaseFrames = c.releaseFrames;
    length.tailFrames = c.tail;
    length.maxFrames = c.max;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const RenderOutcome outcome =
        renderer.run(length, sink, [&](std::uint64_t done, std::uint64_t expected) { reports.emplace_back(done, expected); });
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.frames, c.expectedFrames);
    EXPECT_EQ(outcome.stoppedAtMaximum, c.stoppedAtMaximum);
    EXPECT_EQ(sink.samples.size(), 2 * c.expectedFrames);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(c.expectedFrames, c.expectedFrames));
    // Unless the cap cut it, the render ends in a silent tail.
    if (c.expectedFrames < c.max) {
        for (std::uint64_t f = c.expectedFrames - c.tail; f < c.expectedFrames; ++f)
            EXPECT_EQ(sink.samples[2 * f], 0.0f) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultLengthTest,
    testing::Values(
        // Off at 100, silent from 130; the policy waits 40 frames (to 140), and the
        // grid slice [136, 144) is the first whole block of zeros ending after 140.
        LengthCase{"SilentSoonAfterRelease", 0.010, 0.100, 30, 40, 8, 50, 10000, 144 + 50},
        // The instrument sounds longer than the policy's release allowance: the render
        // waits for the zeros anyway (silent from 300, first zero block ends at 312).
        LengthCase{"LongerThanTheAllowance", 0.010, 0.100, 200, 40, 8, 50, 10000, 312 + 50},
        // The tail is cut by the cap.
        LengthCase{"CapCutsTheTail", 0.010, 0.100, 30, 40, 8, 50, 160, 160},
        // A note that never falls silent before the cap.
        LengthCase{"CapEndsAHangingSound", 0.010, 5.000, 0, 40, 8, 50, 1000, 1000, true},
        // Block longer than the tail: silence needs a whole block of zeros, which
        // [10, 64) is not; the slice ending at 128 completes one.
        LengthCase{"BlockLongerThanTail", 0.000, 0.010, 0, 16, 64, 20, 10000, 128 + 20}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST(PerformanceRendererTest, NoEventsRendersOneSilentBlockAndTheTail)
{
    ScriptedInstrument instrument(0);
    const EventSchedule schedule;
    PerformanceRenderer renderer(instrument, schedule, 8);
    CollectingSink sink;
    LengthPolicy length;
    length.releaseFrames = 8;
    length.tailFrames = 5;
    length.maxFrames = 1000;
    const RenderOutcome outcome = renderer.run(length, sink);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.frames, 8u + 5u);
}

TEST(PerformanceRendererTest, FailuresStopTheRenderWithTheirReason)
{
    {
        ScriptedInstrument instrument(0);
        instrument.failAt = 8;
        const EventSchedule schedule;
        PerformanceRenderer renderer(instrument, schedule, 4);
        CollectingSink sink;
        LengthPolicy length;
        length.fixedFrames = 100;
        const RenderOutcome outcome = renderer.run(length, sink);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, "render failed");
        EXPECT_EQ(sink.samples.size(), 8u) << "the failed slice is not written";
    }
    {
        ScriptedInstrument instrument(0);
        const EventSchedule schedule;
        PerformanceRenderer renderer(instrument, schedule, 4);
        CollectingSink sink;
        sink.acceptFrames = 4;
        LengthPolicy length;
        length.fixedFrames = 100;
        const RenderOutcome outcome = renderer.run(length, sink);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, "disk full");
    }
}

} // namespace
} // namespace quorvel
