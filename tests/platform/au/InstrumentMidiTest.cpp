// MIDI in the instrument framework, through the sine test instrument: pedals, the
// pitch wheel, message decoding, the note-start calls, the event queue, and both
// ways of opening an instrument.

#include "InstrumentHarness.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>

namespace sinetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace quorvel;

// One channel message as the host passes it: the high four bits of the status are the kind, the
// low four the channel.
struct Midi {
    UInt32 status, data1, data2;
};

// One row of the pedal table: the messages to send and what must be true after a single render.
struct PedalCase {
    std::string name;
    std::vector<Midi> events;  // performed in one slice
    // States of the voices for keys 60 and 64; a key that the case never plays is expected to be
    // kNoteState_Free.
    UInt32 expected60, expected64;
    std::vector<Float32> releasedKeys;  // Release calls, in order
};

// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// its raw bytes.
void PrintTo(const PedalCase& c, std::ostream* os) { *os << c.name; }

class PedalTest : public InstrumentHarness, public ::testing::WithParamInterface<PedalCase> {};

// The messages are only queued by the calls, so all of them are performed by the one render, and
// the states are read after it. Checking the release calls as well tells a note that is merely
// held from one whose release was started.
TEST_P(PedalTest, PedalsHoldReleasedNotesInTheSoundingStates)
{
    for (const Midi& m : GetParam().events)
        ASSERT_EQ(midi(m.status, m.data1, m.data2), noErr);
    ASSERT_EQ(render(), noErr);
    EXPECT_EQ(stateOf(60), GetParam().expected60);
    EXPECT_EQ(stateOf(64), GetParam().expected64);
    EXPECT_EQ(keys(VoiceCall::kRelease), GetParam().releasedKeys);
}

// All on channel 0. Controller 64 is the sustain pedal and 66 the sostenuto pedal; 127 presses and
// 0 lifts.
constexpr Midi on60{0x90, 60, 100}, off60{0x80, 60, 0}, on64{0x90, 64, 100}, off64{0x80, 64, 0};
constexpr Midi sustainDown{0xB0, 64, 127}, sustainUp{0xB0, 64, 0};
constexpr Midi sostenutoDown{0xB0, 66, 127}, sostenutoUp{0xB0, 66, 0};

// Controllers 120, 121 and 123 differ in what they leave behind. 123 lets the keys go, so a
// pressed sustain pedal still holds the notes and no release is called. 120 frees the voices
// without any release call. 121 lifts the pedals, which releases only notes whose key is already
// up: with 60 let go and 64 still down, 60 is released and 64 stays attacked. The case names
// become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pedals, PedalTest,
    ::testing::Values(
        PedalCase{"SustainHoldsLetGoNotes", {on60, sustainDown, off60, on64}, kNoteState_ReleasedButSustained,
                  kNoteState_Attacked, {}},
        PedalCase{"SustainUpReleasesThem", {on60, on64, sustainDown, off60, off64, sustainUp}, kNoteState_Released,
                  kNoteState_Released, {60, 64}},
        PedalCase{"SustainDownAfterNoteOffHoldsNothing", {on60, off60, sustainDown}, kNoteState_Released,
                  kNoteState_Free, {60}},
        // Sostenuto holds only the notes down when it is pressed.
        PedalCase{"SostenutoHoldsNotesDownAtPress", {on60, sostenutoDown, on64, off60, off64},
                  kNoteState_ReleasedButSostenutoed, kNoteState_Released, {64}},
        PedalCase{"SostenutoUpReleasesHeldNotes", {on60, sostenutoDown, off60, sostenutoUp}, kNoteState_Released,
                  kNoteState_Free, {60}},
        PedalCase{"SostenutoUpWithKeyStillDownAttacks", {on60, sostenutoDown, sostenutoUp}, kNoteState_Attacked,
                  kNoteState_Free, {}},
        PedalCase{"SostenutoUpHandsToSustain", {on60, sostenutoDown, sustainDown, off60, sostenutoUp},
                  kNoteState_ReleasedButSustained, kNoteState_Free, {}},
        // Pedals belong to their channel.
        PedalCase{"SustainOnOtherChannelHoldsNothing", {on60, {0xB1, 64, 127}, off60}, kNoteState_Released,
                  kNoteState_Free, {60}},
        PedalCase{"AllNotesOffLetsGoUnderThePedals", {on60, on64, sustainDown, {0xB0, 123, 0}},
                  kNoteState_ReleasedButSustained, kNoteState_ReleasedButSustained, {}},
        PedalCase{"AllSoundOffFreesAtOnce", {on60, on64, sustainDown, off60, {0xB0, 120, 0}}, kNoteState_Free,
                  kNoteState_Free, {}},
        // A host's stop: Reset All Controllers lifts the pedals, then All Notes Off.
        PedalCase{"ResetAllControllersLiftsTheSustainPedal", {on60, on64, sustainDown, off60, {0xB0, 121, 0}},
                  kNoteState_Released, kNoteState_Attacked, {60}},
        PedalCase{"HostStopEndsSustainedNotes", {on60, on64, sustainDown, off60, {0xB0, 121, 0}, {0xB0, 123, 0}},
                  kNoteState_Released, kNoteState_Released, {60, 64}},
        PedalCase{"ResetAllControllersLetsSostenutoGo", {on60, sostenutoDown, off60, {0xB0, 121, 0}},
                  kNoteState_Released, kNoteState_Free, {60}},
        PedalCase{"ResetAllControllersOnAnotherChannelHoldsOn", {on60, sustainDown, off60, {0xB1, 121, 0}},
                  kNoteState_ReleasedButSustained, kNoteState_Free, {}}),
    [](const auto& info) { return info.param.name; });

// What 121 resets and what it keeps, on its own channel only.
TEST_F(InstrumentHarness, ResetAllControllersResetsWhatTheMidiSpecificationNames)
{
    // Every controller is first moved off the value that a reset would give it, otherwise the
    // checks could not tell a reset from no change. The wheel, for example, is sent as 100 * 128 =
    // 12800, away from the centre at 8192. Channel 1 gets its own modulation value, and the reset
    // for channel 0 comes last. Naming the type in the first element is enough for the plain
    // braces after it.
    for (const Midi m : {Midi{0xB0, 1, 90}, {0xB0, 11, 20}, {0xB0, 7, 80}, {0xB0, 10, 30}, {0xB0, 0, 5},
                         {0xB0, 91, 70}, {0xB0, 101, 0}, {0xE0, 0, 100}, {0xD0, 55, 0}, {0xA0, 60, 44},
                         {0xB0, 64, 127}, {0xB1, 1, 90}, {0xB0, 121, 0}})
        ASSERT_EQ(midi(m.status, m.data1, m.data2), noErr);
    // The controls change when the render performs the queued messages, so they are read only
    // after it.
    ASSERT_EQ(render(), noErr);
    const MidiControls& c = controlsOf(0);
    EXPECT_EQ(c.GetController(1), 0) << "modulation";
    EXPECT_EQ(c.GetController(11), 127) << "expression";
    EXPECT_EQ(c.GetController(101), 127) << "no parameter number selected";
    EXPECT_FALSE(c.IsSustainOn());
    EXPECT_EQ(c.GetPitchWheel(), MidiControls::kPitchWheelCentre);
    EXPECT_EQ(c.GetChannelPressure(), 0);
    EXPECT_EQ(c.GetPolyPressure(60), 0);
    EXPECT_EQ(c.GetController(7), 80) << "volume is kept";
    EXPECT_EQ(c.GetController(10), 30) << "pan is kept";
    EXPECT_EQ(c.GetController(0), 5) << "bank select is kept";
    EXPECT_EQ(c.GetController(91), 70) << "effect depth is kept";
    EXPECT_EQ(controlsOf(1).GetController(1), 90) << "another channel is untouched";
}

// A wheel position from 0 to 16383 with its centre at 8192, and the bend it must give.
struct BendCase {
    std::string name;
    UInt32 wheel;
    Float32 semitones;
};

void PrintTo(const BendCase& c, std::ostream* os) { *os << c.name; }

class BendTest : public InstrumentHarness, public ::testing::WithParamInterface<BendCase> {};

// Both channels play the same key, so only the channel can explain a different bend.
TEST_P(BendTest, WheelBendsItsChannelByUpToTwentyFourSemitones)
{
    noteOn(0, 69);
    noteOn(1, 69);
    ASSERT_EQ(render(), noErr);
    // The 14-bit position travels as two 7-bit halves, the low one first.
    ASSERT_EQ(midi(0xE0, GetParam().wheel & 0x7F, GetParam().wheel >> 7), noErr);
    // Forgets the slice before the bend, which leaves one render call for each of the two notes.
    instrument_->clearCalls();
    ASSERT_EQ(render(), noErr);

    const auto renders = calls(VoiceCall::kRender);
    ASSERT_EQ(renders.size(), 2u);
    // Channel 0's note was started first and is expected first among the render calls.
    EXPECT_EQ(renders[0].bend, GetParam().semitones);
    EXPECT_EQ(renders[1].bend, 0.0f) << "channel 1 has its own wheel";
}

// The bend is (wheel - 8192) / 8192 * 24 semitones. 12288 gives 4096 / 8192 * 24 = 12. The range
// is not symmetrical: 0 reaches -24 exactly, while 16383 stops one step short of +24.
INSTANTIATE_TEST_SUITE_P(Wheel, BendTest,
                         ::testing::Values(BendCase{"Bottom", 0, -24.0f}, BendCase{"Centre", 8192, 0.0f},
                                           BendCase{"Octave", 12288, 12.0f},
                                           BendCase{"Top", 16383, 8191.0f / 8192.0f * 24.0f}),
                         [](const auto& info) { return info.param.name; });

TEST_F(InstrumentHarness, BentNoteSoundsAtTheBentFrequency)
{
    // The wheel is sent before the note and both are performed in the same slice, so the note has
    // to sound bent from its very first frame.
    ASSERT_EQ(midi(0xE0, 12288 & 0x7F, 12288 >> 7), noErr);  // +12 semitones
    noteOn(0, 57, 127);                                     // 220 Hz, bent to 440 Hz
    ASSERT_EQ(render(64), noErr);
    for (UInt32 i = 0; i < 64; ++i) {
        // The expected sine has amplitude 1 and phase 0 at frame 0, which is what velocity 127
        // must give.
        const Float32 expected = Float32(std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0));
        ASSERT_NEAR(left_[i], expected, 1e-5f) << "frame " << i;
        ASSERT_EQ(right_[i], left_[i]);
    }
}

TEST_F(InstrumentHarness, DecodingIgnoresUnknownStatusesAndMasksDataBytes)
{
    // 0x45 and 0x7F have the top bit clear and so are no status bytes; 0xF0 and 0xF8 are system
    // messages, whose low four bits are not a channel. They are ignored without an error.
    const Midi ignored[] = {{0x45, 60, 100}, {0xF8, 0, 0}, {0xF0, 0x7E, 0x7F}, {0x7F, 0x90, 0x40}};
    for (const Midi& m : ignored)
        EXPECT_EQ(midi(m.status, m.data1, m.data2), noErr);
    ASSERT_EQ(render(), noErr);
    // Not one call of any kind, so none of these messages was taken for a note.
    EXPECT_EQ(instrument_->callCount(), 0u);

    // Both data bytes have their top bit set: 0x80 | 60 is 188 and must be cut to 60, and 0xFF to
    // 127.
    ASSERT_EQ(midi(0x93, 0x80 | 60, 0xFF), noErr);  // channel 3, key 60, velocity 127
    ASSERT_EQ(render(), noErr);
    SineNote* voice = voiceOf(60);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->Velocity(), 127.0f);
    EXPECT_EQ(voice->GetGroup(), instrument_->GetGroup(3));

    ASSERT_EQ(midi(0x93, 60, 0), noErr);  // velocity 0 is a note-off
    ASSERT_EQ(render(), noErr);
    EXPECT_THAT(keys(VoiceCall::kRelease), ElementsAre(60.0f));
}

TEST_F(InstrumentHarness, StartAndStopNoteThroughTheNoteCalls)
{
    MusicDeviceNoteParams params{};
    // The count covers pitch and velocity, so 2 is the least that describes a note; 1 is refused
    // further down.
    params.argCount = 2;
    // A pitch between two keys, which a MIDI note message could not express, must reach the voice
    // unrounded.
    params.mPitch = 60.5f;
    params.mVelocity = 90.0f;
    NoteInstanceID first = 0, second = 0;
    // Two notes with equal pitch and group differ only in their identifier, so the stop below can
    // find the right one by nothing else.
    ASSERT_EQ(MusicDeviceStartNote(unit_, kMusicNoteEvent_UseGroupInstrument, 2, &first, 0, &params), noErr);
    ASSERT_EQ(MusicDeviceStartNote(unit_, kMusicNoteEvent_UseGroupInstrument, 2, &second, 0, &params), noErr);
    EXPECT_GE(first, 128u) << "identifiers stay clear of the MIDI keys";
    EXPECT_NE(first, second);
    ASSERT_EQ(render(), noErr);
    SineNote* voice = voiceOf(60.5f);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->Velocity(), 90.0f);
    EXPECT_EQ(voice->GetGroup(), instrument_->GetGroup(2));

    ASSERT_EQ(MusicDeviceStopNote(unit_, 2, first, 0), noErr);
    ASSERT_EQ(render(), noErr);
    EXPECT_EQ(keys(VoiceCall::kRelease).size(), 1u) << "only the stopped note is released";

    params.argCount = 1;
    EXPECT_EQ(MusicDeviceStartNote(unit_, 0, 2, &first, 0, &params), kAudio_ParamError);
    params.argCount = 2;
    // Groups run from 0 to 15 like MIDI channels, which makes 16 the first invalid one for both
    // starting and stopping.
    EXPECT_EQ(MusicDeviceStartNote(unit_, 0, 16, &first, 0, &params), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(MusicDeviceStopNote(unit_, 16, second, 0), kAudioUnitErr_InvalidElement);

    // Initialising again starts the identifiers afresh.
    ASSERT_EQ(AudioUnitUninitialize(unit_), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit_), noErr);
    NoteInstanceID again = 0;
    ASSERT_EQ(MusicDeviceStartNote(unit_, 0, 0, &again, 0, &params), noErr);
    // This compares with the identifier of the very first note, so it also needs the two refused
    // starts above to have left that variable alone. The new note is on group 0 instead of 2 and
    // still gets the same number.
    EXPECT_EQ(again, first);
}

TEST_F(InstrumentHarness, EventsWaitForTheirFrameAndTheQueueHasALimit)
{
    // An offset past the slice keeps the event for the slices after it, on its frame.
    ASSERT_EQ(MusicDeviceMIDIEvent(unit_, 0x90, 60, 127, 20), noErr);
    EXPECT_THAT(keys(VoiceCall::kAttack), IsEmpty()) << "performed by the render, not the call";
    ASSERT_EQ(render(16), noErr);
    EXPECT_THAT(keys(VoiceCall::kAttack), IsEmpty()) << "not yet: frame 20";
    // Frame 20 is frame 4 of this second slice of 16. A sine begins at zero, so the note's first
    // frame is silent too and sound shows only from frame 5 on.
    ASSERT_EQ(render(16), noErr);
    EXPECT_THAT(keys(VoiceCall::kAttack), ElementsAre(60.0f));
    EXPECT_EQ(left_[3], 0.0f) << "silent up to frame 20";
    EXPECT_EQ(left_[4], 0.0f) << "the note's first frame";
    EXPECT_GT(left_[5], 0.0f);

    // Another thread than the render thread fills the queue and is then told to wait
    // for the next slice.
    OSStatus status = noErr;
    // Channel pressure fills the queue without starting notes. The bound of 100000 ends the loop
    // even if no event were ever refused, and the join comes before either result is read.
    std::size_t accepted = 0;
    std::thread([&] {
        while ((status = midi(0xD0, 10, 0)) == noErr && accepted < 100000)
            ++accepted;
    }).join();
    EXPECT_EQ(status, kAudioUnitErr_CannotDoInCurrentContext);
    // The refused event is not counted, so the count is exactly what the queue can hold.
    EXPECT_EQ(accepted, SynthEventQueue::kDefaultCapacity);
    ASSERT_EQ(render(), noErr);
    EXPECT_EQ(midi(0x80, 60, 0), noErr) << "a slice empties the queue";

    ASSERT_EQ(AudioUnitUninitialize(unit_), noErr);
    // An uninitialised unit refuses the event instead of queueing it for later.
    EXPECT_EQ(midi(0x90, 60, 100), kAudioUnitErr_Uninitialized);
}

// The render thread sending more events before a slice than the queue holds: none is
// refused and all are performed in the order sent, by the time the slice starts.
TEST_F(InstrumentHarness, MoreEventsThanTheQueueHoldsAreAllDeliveredInOrder)
{
    // Rendering once tells the unit which thread is the render thread; unlike the other thread in
    // the test above, this one must not be refused when the queue is full.
    ASSERT_EQ(render(), noErr);   // this thread renders
    // Each pair is two events, so more than twice the queue's capacity is sent.
    constexpr UInt32 kPairs = SynthEventQueue::kDefaultCapacity + 500;
    // Start orders grow by one with each note, so the highest among the voices serves as a count
    // of notes started, even though voices are reused many times.
    auto started = [&] {
        UInt64 latest = 0;
        for (UInt32 v = 0; v < kVoices; ++v)
            latest = std::max(latest, instrument_->voice(v).GetStartOrder());
        return latest;
    };
    const UInt64 before = started();
    for (UInt32 i = 0; i < kPairs; ++i) {
        ASSERT_EQ(midi(0x90, 20 + i % 100, 100), noErr) << i;
        ASSERT_EQ(midi(0x80, 20 + i % 100, 0), noErr) << i;
    }
    // Some notes may already have been started to make room while sending, but not all of them.
    EXPECT_LT(started() - before, kPairs) << "the rest waits for the slice";
    // From here on only the attacks made by the last slice are recorded.
    instrument_->clearCalls();
    ASSERT_EQ(render(), noErr);
    EXPECT_EQ(started() - before, kPairs) << "every note was started";
    // The last slice's share, in the order sent.
    const std::vector<Float32> attacked = keys(VoiceCall::kAttack);
    ASSERT_FALSE(attacked.empty());
    // The recorded attacks are the tail of what was sent, so the first belongs to note kPairs
    // minus their number; with 600 recorded, that is note kPairs - 600. The key then follows from
    // the note's index, from 20 to 119 and round again.
    const std::size_t first = kPairs - attacked.size();
    for (std::size_t i = 0; i < attacked.size(); ++i)
        ASSERT_EQ(attacked[i], Float32(20 + (first + i) % 100)) << i;
}

// 2000 events in one slice, as a chord generator might send them.
TEST_F(InstrumentHarness, TwoThousandEventsInOneSliceAllArrive)
{
    ASSERT_EQ(render(), noErr);
    for (UInt32 i = 0; i < 1000; ++i) {
        // The velocity runs from 1 to 127 and never reaches 0, which would turn the note-on into a
        // note-off and spoil the count.
        ASSERT_EQ(midi(0x90, i % 128, 1 + i % 127), noErr);
        ASSERT_EQ(midi(0x80, i % 128, 0), noErr);
    }
    ASSERT_EQ(render(), noErr);
    const std::vector<Float32> attacked = keys(VoiceCall::kAttack);
    // The call record was not cleared, so this counts all attacks since the instrument was opened:
    // exactly one for each pair.
    ASSERT_EQ(attacked.size(), 1000u);
    for (std::size_t i = 0; i < attacked.size(); ++i)
        ASSERT_EQ(attacked[i], Float32(i % 128)) << i;
}

class OpeningTest : public InstrumentHarness, public ::testing::WithParamInterface<OSType> {
protected:
    // The subtype under test decides which of the two ways the instrument is opened; everything
    // after that is the same for both.
    void SetUp() override { open(GetParam()); }
};

TEST_P(OpeningTest, NotesReachTheVoicesThroughTheMusicDeviceCalls)
{
    noteOn(0, 69, 127);
    ASSERT_EQ(render(64), noErr);
    EXPECT_THAT(keys(VoiceCall::kAttack), ElementsAre(69.0f));
    // Frame 10 is checked because frame 0 of a sine is zero even when nothing sounds; here the
    // value is about 0.587.
    EXPECT_NEAR(left_[10], std::sin(2.0 * std::numbers::pi * 440.0 * 10 / 44100.0), 1e-5);
}

// Gives the two runs readable names in place of their index.
INSTANTIATE_TEST_SUITE_P(Entries, OpeningTest, ::testing::Values(kEntrySubtype, kFactorySubtype),
                         [](const auto& info) { return info.param == kEntrySubtype ? "Entry" : "Factory"; });

// MIDI may come from a thread other than the render thread: the queue between them
// must stay race-free (run under ThreadSanitizer) and keep every event in order.
TEST_F(InstrumentHarness, MidiFromAnotherThreadWhileRendering)
{
    // Set by the sender after its last event and polled by the rendering thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (UInt32 i = 0; i < 2000; ++i) {
            const UInt32 key = 40 + i % 40;
            for (const Midi& m : {Midi{0x90, key, 100}, Midi{0x80, key, 0}}) {
                OSStatus status;
                // A full queue is no failure here: the same event is tried again until a slice has
                // made room, so nothing is skipped and the order is kept.
                while ((status = MusicDeviceMIDIEvent(unit_, m.status, m.data1, m.data2, 0)) ==
                       kAudioUnitErr_CannotDoInCurrentContext)
                    std::this_thread::yield();
                EXPECT_EQ(status, noErr);
            }
        }
        done = true;
    });
    OSStatus renderStatus = noErr;
    // Renders in short slices of 32 frames for as long as the sender works, which keeps emptying
    // the queue it is waiting on.
    while (!done && renderStatus == noErr)
        renderStatus = render(32);
    sender.join();
    EXPECT_EQ(renderStatus, noErr);
    // The sender may have queued events after the last slice began. With the thread joined, one
    // more render performs them before the voices are examined.
    ASSERT_EQ(render(32), noErr);

    // Every note-on was followed by its note-off, so a lost or reordered event would
    // leave a note attacked.
    for (UInt32 i = 0; i < kVoices; ++i)
        EXPECT_NE(instrument_->voice(i).GetState(), kNoteState_Attacked) << "voice " << i;
}

}
}
