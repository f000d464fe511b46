// Voice management and the render loop of the instrument framework, through the sine
// test instrument: stealing, note ends, voice errors, reset and render order.

#include "InstrumentHarness.h"

#include <gmock/gmock.h>

#include <string>

namespace sinetest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace quorvel;

struct Start {
    UInt32 channel;
    UInt32 key;
    UInt32 velocity;
};

struct StealCase {
    std::string name;
    std::vector<Start> sounding;       // started first, one slice
    std::vector<UInt32> releasedKeys;  // then let go (channel 0), with the sustain pedal down when asked
    bool sustain;
    Float32 expectedStolen;
};

void PrintTo(const StealCase& c, std::ostream* os) { *os << c.name; }

class StealingTest : public InstrumentHarness, public ::testing::WithParamInterface<StealCase> {};

TEST_P(StealingTest, SeventhNoteFastReleasesOneByTheRule)
{
    const StealCase& c = GetParam();
    for (const Start& s : c.sounding)
        noteOn(s.channel, s.key, s.velocity);
    ASSERT_EQ(render(), noErr);
    if (c.sustain)
        control(0, 64, 127);
    for (UInt32 key : c.releasedKeys)
        noteOff(0, key);
    ASSERT_EQ(render(), noErr);
    instrument_->clearCalls();

    noteOn(0, 90, 100);
    ASSERT_EQ(render(), noErr);

    EXPECT_THAT(keys(VoiceCall::kFastRelease), ElementsAre(c.expectedStolen));
    EXPECT_EQ(stateOf(c.expectedStolen), kNoteState_FastReleased);
    EXPECT_THAT(keys(VoiceCall::kKill), IsEmpty()) << "a free voice was left";
    EXPECT_THAT(keys(VoiceCall::kAttack), ElementsAre(90.0f));
    EXPECT_EQ(stateOf(90), kNoteState_Attacked);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, StealingTest,
    ::testing::Values(
        StealCase{"QuietestAttacked",
                  {{0, 60, 100}, {0, 61, 90}, {0, 62, 30}, {0, 63, 110}, {0, 64, 80}, {0, 65, 120}},
                  {}, false, 62},
        // Equal amplitudes: the earliest start wins, whichever group it is in.
        StealCase{"TieTakesEarliestAcrossGroups",
                  {{1, 70, 100}, {0, 60, 100}, {0, 61, 100}, {3, 62, 100}, {0, 63, 100}, {3, 64, 100}},
                  {}, false, 70},
        // Released notes go first, even when an attacked one is quieter.
        StealCase{"ReleasedBeforeAttacked",
                  {{0, 60, 10}, {0, 61, 20}, {0, 62, 120}, {0, 63, 110}, {0, 64, 80}, {0, 65, 90}},
                  {63, 62}, false, 63},
        // Held by the sustain pedal: searched after released, before attacked.
        StealCase{"SustainedBeforeAttacked",
                  {{0, 60, 10}, {0, 61, 20}, {0, 62, 120}, {0, 63, 110}, {0, 64, 80}, {0, 65, 90}},
                  {62}, true, 62}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstrumentHarness, NoFreeVoiceKillsTheQuietestFastReleasedAndReusesItAtOnce)
{
    const UInt32 velocities[] = {10, 20, 30, 40, 50, 60};
    for (UInt32 i = 0; i < 6; ++i)
        noteOn(0, 60 + i, velocities[i]);
    noteOn(0, 70);  // fast-releases 60
    noteOn(0, 71);  // fast-releases 61; all eight voices now taken
    ASSERT_EQ(render(), noErr);
    ASSERT_THAT(keys(VoiceCall::kFastRelease), ElementsAre(60.0f, 61.0f));
    ASSERT_EQ(freeVoices(), 0u);
    const UInt32 killedVoice = voiceOf(60)->index();
    instrument_->clearCalls();

    noteOn(0, 72);
    ASSERT_EQ(render(), noErr);

    // 62 is fast-released for the new note; with no voice free, the quietest of the
    // fast-released notes (60) is killed and its voice plays 72 in the same slice.
    EXPECT_THAT(keys(VoiceCall::kFastRelease), ElementsAre(62.0f));
    const auto kills = calls(VoiceCall::kKill);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].key, 60.0f);
    EXPECT_EQ(kills[0].voice, killedVoice);
    const auto attacks = calls(VoiceCall::kAttack);
    ASSERT_EQ(attacks.size(), 1u);
    EXPECT_EQ(attacks[0].key, 72.0f);
    EXPECT_EQ(attacks[0].voice, killedVoice);
    EXPECT_EQ(voiceOf(60), nullptr);
    EXPECT_EQ(stateOf(61), kNoteState_FastReleased);
    EXPECT_EQ(stateOf(72), kNoteState_Attacked);
}

TEST_F(InstrumentHarness, NoteEndedFreesTheVoice)
{
    setParameter(kReleaseFrames, 8.0f);
    noteOn(0, 60);
    ASSERT_EQ(render(), noErr);
    SineNote* voice = voiceOf(60);
    ASSERT_NE(voice, nullptr);
    noteOff(0, 60);
    ASSERT_EQ(render(16), noErr);

    const auto ended = calls(VoiceCall::kEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].frame, 7u);
    EXPECT_EQ(voice->GetState(), kNoteState_Free);
    EXPECT_EQ(freeVoices(), kVoices);

    // A note still counted as sounding would make the sixth new note steal one.
    instrument_->clearCalls();
    for (UInt32 key = 70; key < 76; ++key)
        noteOn(0, key);
    ASSERT_EQ(render(), noErr);
    EXPECT_THAT(keys(VoiceCall::kFastRelease), IsEmpty());
    EXPECT_EQ(keys(VoiceCall::kAttack).size(), 6u);
}

TEST_F(InstrumentHarness, VoiceErrorEndsTheSliceWithItsAnswer)
{
    noteOn(0, 60);
    noteOn(0, 62);
    noteOn(0, 64);
    noteOn(1, 65);
    ASSERT_EQ(render(), noErr);
    setParameter(kErrorKey, 62.0f);
    instrument_->clearCalls();

    EXPECT_EQ(render(), kVoiceError);
    EXPECT_THAT(keys(VoiceCall::kRender), ElementsAre(60.0f, 62.0f));

    setParameter(kErrorKey, -1.0f);
    instrument_->clearCalls();
    EXPECT_EQ(render(), noErr);
    EXPECT_THAT(keys(VoiceCall::kRender), ElementsAre(60.0f, 62.0f, 64.0f, 65.0f));
}

// A reset of an initialised unit is performed by the render thread at the start of
// its next slice: it kills every sounding voice and drops the events queued before
// the reset, while an event sent after it is played.
TEST_F(InstrumentHarness, ResetKillsEverySoundingVoiceAndDropsQueuedEvents)
{
    noteOn(0, 60);
    noteOn(0, 61);
    noteOn(2, 62);
    control(0, 64, 127);
    noteOff(0, 61);  // held by the pedal
    ASSERT_EQ(render(), noErr);
    noteOn(0, 63);   // queued, not yet performed
    instrument_->clearCalls();

    ASSERT_EQ(AudioUnitReset(unit_, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(instrument_->callCount(), 0u) << "nothing changes under a render until the next slice";
    EXPECT_EQ(freeVoices(), kVoices - 3);

    ASSERT_EQ(render(), noErr);
    const auto kills = calls(VoiceCall::kKill);
    ASSERT_EQ(kills.size(), 3u);
    for (const VoiceCall& kill : kills)
        EXPECT_EQ(kill.frame, 0u);
    EXPECT_TRUE(calls(VoiceCall::kRender).empty());
    EXPECT_EQ(freeVoices(), kVoices);
    EXPECT_THAT(left_, ::testing::Each(0.0f));

    ASSERT_EQ(AudioUnitReset(unit_, kAudioUnitScope_Global, 0), noErr);
    noteOn(0, 66);   // after the reset: kept
    instrument_->clearCalls();
    ASSERT_EQ(render(), noErr);
    EXPECT_THAT(keys(VoiceCall::kRender), ElementsAre(66.0f));
}

TEST_F(InstrumentHarness, RendersGroupsInOrderThenStatesThenStartOrder)
{
    // Group 0 ends up with a note in each of several states, group 1 with two attacked.
    noteOn(0, 60);
    noteOn(0, 61);
    control(0, 66, 127);  // sostenuto holds 60 and 61
    noteOn(0, 62);
    noteOn(0, 63);
    noteOn(0, 64, 20);
    noteOff(0, 61);  // released but held by sostenuto
    noteOff(0, 64);  // released, in reverse start order...
    noteOff(0, 63);
    noteOff(0, 62);
    noteOn(1, 70);
    noteOn(1, 71);    // the seventh: fast-releases 64, the quietest released
    noteOn(0, 65);    // fast-releases 62, the earliest of the equal released notes
    ASSERT_EQ(render(), noErr);
    ASSERT_THAT(keys(VoiceCall::kFastRelease), ElementsAre(64.0f, 62.0f));
    instrument_->clearCalls();

    ASSERT_EQ(render(), noErr);
    EXPECT_THAT(keys(VoiceCall::kRender), ElementsAreArray<Float32>({
                                              65,      // group 0, attacked
                                              60,      // sostenuto-held
                                              61,      // released but sostenuto-held
                                              63,      // released
                                              62, 64,  // fast-released, oldest first
                                              70, 71,  // group 1, attacked
                                          }));
}

}
}
