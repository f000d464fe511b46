/*
 * Checks the two steps that put timed MIDI messages on the renderer's clock: a schedule turns
 * seconds into frames and settles the order within one frame, then a cursor cuts the timeline into
 * slices that point into that schedule. A slice is written as start frame, frame count, index of
 * the next event and number of events, so {4, 4, 0, 3} covers frames 4 to 7 and events 0 to 2. The
 * cursor keeps its position between calls. Apart from the conversion table, the tests run at 1000
 * frames a second, so 0.1 s is frame 100.
 */
#include "host/render/EventSchedule.h"
#include "host/render/SliceCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The velocity must stay above 0: a note-on of velocity 0 counts as a note-off and would sort
// differently.
constexpr MidiMessage on(int key) { return MidiMessage{0x90, std::uint8_t(key), 100}; }
constexpr MidiMessage off(int key) { return MidiMessage{0x80, std::uint8_t(key), 0}; }
constexpr MidiMessage sustain(int value) { return MidiMessage{0xB0, 64, std::uint8_t(value)}; }

// Returns the events by value, because the schedule that holds them is a temporary that ends with
// this call.
std::vector<ScheduledEvent> scheduled(const std::vector<TimedMidiEvent>& given, double rate)
{
    return EventSchedule(given, rate).events();
}

TEST(EventScheduleTest, SecondsBecomeFramesRoundingHalvesAwayFromZero)
{
    struct Case {
        double seconds;
        double rate;
        std::uint64_t frame;
    };
    // The 1e300 row multiplies to far more than 64 bits can hold, so it has to give the marker
    // frame and not a converted number.
    const Case cases[] = {
        {0.0, 44100, 0},
        {1.0, 44100, 44100},
        {0.5 / 44100, 44100, 1},       // exactly half a frame rounds up
        {1.5 / 44100, 44100, 2},
        {2.5 / 44100, 44100, 3},       // not to even
        {0.4 / 44100, 44100, 0},
        {0.25, 48000, 12000},
        {-1.0, 44100, 0},              // before the start: the first frame
        {1e300, 44100, EventSchedule::kNeverFrame},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventSchedule::frameAt(c.seconds, c.rate), c.frame) << c.seconds << " s at " << c.rate;
}

TEST(EventScheduleTest, NoteBecomesOnAtStartAndOffAtStartPlusDuration)
{
    std::vector<TimedMidiEvent> given;
    // Start, key, velocity and length: the off belongs at 0.5 + 0.25 = 0.75 s, which is frame 750.
    appendNoteEvents(NoteSpec{0.5, 64, 90, 0.25}, given);
    EXPECT_THAT(scheduled(given, 1000),
                testing::ElementsAre(ScheduledEvent{500, MidiMessage{0x90, 64, 90}},
                                     ScheduledEvent{750, MidiMessage{0x80, 64, 0}}));
}

// The delivery order for events that share a frame, in named scenarios.
struct OrderCase {
    std::string name;
    std::vector<TimedMidiEvent> given;
    std::vector<ScheduledEvent> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name on a failure in
// place of the object's bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class EventOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(EventOrderTest, DeliversInFrameOrderNoteOffsFirstThenGivenOrder)
{
    EXPECT_EQ(scheduled(GetParam().given, 1000), GetParam().expected);
}

// An off on the same frame as an on of its key goes first only if an older note is there to end.
// In RetriggerOnSameFrame the on at 0 is still open, so the off at 100 closes it before the new
// on. In ZeroLengthNoteEndsOneFrameLater nothing is open, so the off belongs to the on at 100 and
// moves to 101; sent first, it would leave the note hanging.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventOrderTest,
    testing::Values(
        OrderCase{"LaterGivenEarlierFrame",
                  {{0.2, on(60)}, {0.1, on(62)}},
                  {{100, on(62)}, {200, on(60)}}},
        OrderCase{"RetriggerOnSameFrame",
                  {{0.0, on(60)}, {0.1, on(60)}, {0.1, off(60)}},
                  {{0, on(60)}, {100, off(60)}, {100, on(60)}}},
        OrderCase{"OffsBeforeOnsEachInGivenOrder",
                  {{0.1, on(1)}, {0.1, off(2)}, {0.1, on(3)}, {0.1, off(4)}},
                  {{100, off(2)}, {100, off(4)}, {100, on(1)}, {100, on(3)}}},
        OrderCase{"VelocityZeroOnCountsAsOff",
                  {{0.1, on(1)}, {0.1, MidiMessage{0x91, 5, 0}}},
                  {{100, MidiMessage{0x91, 5, 0}}, {100, on(1)}}},
        OrderCase{"ControllersKeepGivenOrderAmongOns",
                  {{0.1, sustain(127)}, {0.1, on(60)}, {0.1, sustain(0)}},
                  {{100, sustain(127)}, {100, on(60)}, {100, sustain(0)}}},
        OrderCase{"ZeroLengthNoteEndsOneFrameLater",
                  {{0.1, on(60)}, {0.1, off(60)}},
                  {{100, on(60)}, {101, off(60)}}},
        OrderCase{"ZeroLengthRuleIgnoresOtherKeysAndChannels",
                  {{0.1, on(60)}, {0.1, off(61)}, {0.1, MidiMessage{0x81, 60, 0}}},
                  {{100, off(61)}, {100, MidiMessage{0x81, 60, 0}}, {100, on(60)}}},
        OrderCase{"OverlappingSameKeyPairsFirstInFirstOut",
                  {{0.0, on(60)}, {0.1, on(60)}, {0.1, off(60)}, {0.3, off(60)}},
                  {{0, on(60)}, {100, off(60)}, {100, on(60)}, {300, off(60)}}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Slicing: the grid of `block` frames from 0; each slice carries the events inside it.
struct SliceCase {
    std::string name;
    std::vector<std::uint64_t> eventFrames;
    std::uint32_t block;
    std::uint64_t end;
    std::vector<Slice> expected;
};

void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

class SliceCursorTest : public testing::TestWithParam<SliceCase> {};

TEST_P(SliceCursorTest, WalksTheFixedGridWithTheEventsOfEachSlice)
{
    const SliceCase& c = GetParam();
    std::vector<TimedMidiEvent> given;
    // Controllers are exempt from the note-off rule, so with ascending frames an event's index in
    // the schedule equals its place in eventFrames.
    for (std::uint64_t f : c.eventFrames)
        given.push_back({double(f) / 1000.0, sustain(int(given.size()))});
    const EventSchedule schedule(given, 1000);
    SliceCursor cursor(schedule, c.block);
    std::vector<Slice> slices;
    // A slice of 0 frames means the end is reached; the position check below catches a cursor that
    // stops early.
    for (Slice s = cursor.next(c.end); s.frames > 0; s = cursor.next(c.end))
        slices.push_back(s);
    EXPECT_EQ(slices, c.expected);
    EXPECT_EQ(cursor.position(), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliceCursorTest,
    testing::Values(
        SliceCase{"NoEventsPlainGridWithShortLastSlice", {}, 4, 10, {{0, 4, 0, 0}, {4, 4, 0, 0}, {8, 2, 0, 0}}},
        SliceCase{"EventOnFrameZeroInTheFirstSlice", {0}, 4, 8, {{0, 4, 0, 1}, {4, 4, 1, 0}}},
        SliceCase{"EventInsideASliceCutsNothing", {6}, 4, 12, {{0, 4, 0, 0}, {4, 4, 0, 1}, {8, 4, 1, 0}}},
        SliceCase{"EventOnAGridLineGoesWithTheSliceAfter", {4}, 4, 8, {{0, 4, 0, 0}, {4, 4, 0, 1}}},
        SliceCase{"EventsOnOneFrame", {5, 5, 5}, 4, 8, {{0, 4, 0, 0}, {4, 4, 0, 3}}},
        SliceCase{"TwoEventsInOneSlice", {1, 3}, 8, 8, {{0, 8, 0, 2}}},
        SliceCase{"EventsAtAndAfterEndNeverDelivered", {6, 9}, 4, 6, {{0, 4, 0, 0}, {4, 2, 0, 0}}},
        SliceCase{"BlockOfOneFrame", {1}, 1, 3, {{0, 1, 0, 0}, {1, 1, 0, 1}, {2, 1, 1, 0}}}),
    [](const testing::TestParamInfo<SliceCase>& info) { return info.param.name; });

TEST(SliceCursorEndTest, EndMayGrowBetweenCalls)
{
    const EventSchedule schedule({{0.003, sustain(1)}}, 1000);
    SliceCursor cursor(schedule, 4);
    // The end at 2 cuts the first slice short without moving the grid: once the end grows, the
    // next slice runs only to the grid line at 4 and picks up the event on frame 3.
    EXPECT_EQ(cursor.next(2), (Slice{0, 2, 0, 0}));
    EXPECT_EQ(cursor.next(2), (Slice{2, 0, 0, 0}));
    EXPECT_EQ(cursor.next(100), (Slice{2, 2, 0, 1}));
    EXPECT_EQ(cursor.next(100), (Slice{4, 4, 1, 0}));
}

} // namespace
} // namespace quorvel
