// MIDI learn's mapping: what a controller's messages become, the instrument's own
// controllers, learning on the JACK thread's side, and the settings file.

#include "host/quorvel/ControllerMap.h"

#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using Controller = ControllerMap::Controller;
using Kind = ControllerMap::Learnt::Kind;

// `channel` counts from 0 and must stay within 0 to 15, since it is ORed into the low half of the
// status byte: cc(2, 74, 64) gives status 0xB2.
MidiMessage cc(std::uint8_t channel, std::uint8_t number, std::uint8_t value)
{
    return MidiMessage{std::uint8_t(0xB0 | channel), number, value};
}

// What the mapping makes of one message: the set, or nothing when it is passed on.
std::optional<ControllerMap::ParameterSet> send(ControllerMap& map, const MidiMessage& message)
{
    // A value of -1 lies outside the 0 to 1 that the tests expect, so a handle() that claims a
    // message without reporting a set fails the comparison instead of passing by chance.
    ControllerMap::ParameterSet set{99, -1.0f};
    if (!map.handle(message, [&](const ControllerMap::ParameterSet& s) { set = s; }))
        return std::nullopt;
    return set;
}

TEST(ControllerMap, ValuesOverTheRangeSwitchesFrom64AndFourteenBitPairs)
{
    ControllerMap map;
    // The three differ in kind: 74 has no fine half, Loop is a switch that flips at 64, and
    // controller 1 pairs with 33 for 14 bits.
    ASSERT_TRUE(map.assign(kParam_GrainSize, Controller{2, 74}, nullptr));
    ASSERT_TRUE(map.assign(kParam_Loop, Controller{0, 80}, nullptr));
    ASSERT_TRUE(map.assign(kParam_Pitch, Controller{0, 1}, nullptr));

    struct Case {
        MidiMessage message;
        std::optional<AudioUnitParameterID> id;  // nothing: passed on to the instrument
        float value;
    };
    // The order matters, because all cases run through one map that remembers a pair's coarse
    // value and whether its fine half has come. Controller 1 at 64 first gives 64/127; 33 at 32
    // then makes it 8224/16383. From there on the pair stays at 14 bits, so 1 at 10 gives
    // 1280/16383 and not 10/127.
    const std::vector<Case> cases{
        {cc(2, 74, 0), kParam_GrainSize, 0.0f},
        {cc(2, 74, 127), kParam_GrainSize, 1.0f},
        {cc(2, 74, 64), kParam_GrainSize, float(64.0 / 127.0)},
        {cc(3, 74, 64), std::nullopt, 0},          // another channel
        {cc(2, 75, 64), std::nullopt, 0},          // another controller
        {cc(2, 106, 64), std::nullopt, 0},         // 74 has no fine half
        {{0xE2, 0, 64}, std::nullopt, 0},          // the pitch wheel
        {{0x92, 74, 64}, std::nullopt, 0},         // a note
        {cc(0, 80, 63), kParam_Loop, 0.0f},
        {cc(0, 80, 64), kParam_Loop, 1.0f},
        {cc(0, 80, 127), kParam_Loop, 1.0f},
        // A coarse controller alone is 7 bits; once its fine half (1 + 32) comes, 14.
        {cc(0, 1, 64), kParam_Pitch, float(64.0 / 127.0)},
        {cc(0, 33, 32), kParam_Pitch, float((64 * 128 + 32) / 16383.0)},
        {cc(0, 33, 127), kParam_Pitch, float((64 * 128 + 127) / 16383.0)},
        {cc(0, 1, 10), kParam_Pitch, float((10 * 128) / 16383.0)},  // a new coarse value: fine at 0
        {cc(0, 1, 127), kParam_Pitch, float((127 * 128) / 16383.0)},
        {cc(0, 33, 127), kParam_Pitch, 1.0f},
        {cc(1, 33, 127), std::nullopt, 0},  // the fine half on another channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.message.status) << " data " << int(c.message.data1)
                                          << " " << int(c.message.data2));
        const auto set = send(map, c.message);
        // Has to be an ASSERT: it leaves the test before *c.id is read from an empty optional.
        ASSERT_EQ(set.has_value(), c.id.has_value());
        if (set) {
            EXPECT_EQ(set->id, *c.id);
            // An exact comparison: the expected fractions are divided in double and narrowed to
            // float once, so a mapping that rounds otherwise can fail in the last bit.
            EXPECT_EQ(set->value, c.value);
        }
    }
    // One bit per parameter id, set by the messages that were mapped and not by those passed on.
    // Reading clears the mask, hence the 0 from the second call.
    EXPECT_EQ(map.takeMoved(), 1u << kParam_GrainSize | 1u << kParam_Loop | 1u << kParam_Pitch);
    EXPECT_EQ(map.takeMoved(), 0u);
}

TEST(ControllerMap, TheInstrumentsOwnControllersAreNeverLearntAndAlwaysPassOn)
{
    ControllerMap map;
    // 6 and 38 are the two halves of one pair (6 + 32), so both must be refused, not just the
    // coarse one.
    for (const std::uint8_t own : {64, 66, 120, 121, 123, 101, 100, 6, 38}) {
        SCOPED_TRACE(int(own));
        std::string error;
        EXPECT_FALSE(map.assign(kParam_Volume, Controller{0, own}, &error));
        EXPECT_THAT(error, HasSubstr("instrument's own"));
        // The second way in: assign() refuses with an error text, while learning has no caller to
        // tell and leaves its refusal for takeLearnt().
        map.learn(kParam_Volume);
        EXPECT_FALSE(send(map, cc(0, own, 127)));
        const auto learnt = map.takeLearnt();
        EXPECT_EQ(learnt.kind, Kind::refused);
        EXPECT_EQ(learnt.controller.number, own);
        EXPECT_EQ(map.learning(), kParam_Volume) << "still waiting for a controller it can take";
        // A refusal does not end learning, so each pass ends it itself; the next number then meets
        // a map that is not waiting.
        map.cancelLearning();
    }
    EXPECT_THAT(ControllerMap::ownControllersText(), HasSubstr("pitch wheel"));
}

TEST(ControllerMap, LearningTakesTheFirstControllerThatMovesAndOneControllerPerParameter)
{
    ControllerMap map;
    // Depth shares number 74 with the controller learnt below but on channel 0, and Smear starts
    // with a controller it will have to give up.
    ASSERT_TRUE(map.assign(kParam_Depth, Controller{0, 74}, nullptr));
    ASSERT_TRUE(map.assign(kParam_Smear, Controller{0, 20}, nullptr));
    map.learn(kParam_Smear);
    EXPECT_FALSE(send(map, {0x90, 60, 100})) << "notes do not teach";
    const auto first = send(map, cc(4, 74, 127));
    ASSERT_TRUE(first) << "the movement that teaches already sets the parameter";
    EXPECT_EQ(first->id, kParam_Smear);
    EXPECT_EQ(first->value, 1.0f);
    EXPECT_FALSE(map.learning());
    // The result outlasts the learning: learning() is already empty here, yet what was learnt can
    // still be fetched.
    const auto learnt = map.takeLearnt();
    EXPECT_EQ(learnt.kind, Kind::learnt);
    EXPECT_EQ(learnt.id, kParam_Smear);
    EXPECT_EQ(learnt.controller, (Controller{4, 74}));
    EXPECT_EQ(map.controllerOf(kParam_Smear), (Controller{4, 74})) << "its earlier controller is let go";
    // Controller 20 was Smear's until the learning; now that it belongs to no parameter, its
    // messages pass on to the instrument.
    EXPECT_FALSE(send(map, cc(0, 20, 1)));
    EXPECT_EQ(map.controllerOf(kParam_Depth), (Controller{0, 74})) << "another channel's 74 stays";

    // The same rule from the other side: giving 4/74 to Volume takes it from Smear without an
    // error.
    ASSERT_TRUE(map.assign(kParam_Volume, Controller{4, 74}, nullptr));
    EXPECT_FALSE(map.controllerOf(kParam_Smear)) << "a controller follows one parameter";
    map.clear(kParam_Volume);
    EXPECT_FALSE(send(map, cc(4, 74, 1)));
}

TEST(ControllerMap, TheMappingIsSavedAndLoadedAndABadFileLeavesItEmpty)
{
    test::ScratchFolder dir;
    const std::string path = dir.file("settings/controllers.plist");
    ControllerMap map;
    ASSERT_TRUE(map.assign(kParam_GrainSize, Controller{2, 74}, nullptr));
    // The highest channel and controller number that MIDI has, so a range check that is off by one
    // in saving or loading shows up.
    ASSERT_TRUE(map.assign(kParam_Release, Controller{15, 127}, nullptr));
    std::string error;
    ASSERT_TRUE(map.save(path, &error)) << error;

    ControllerMap loaded;
    ASSERT_TRUE(loaded.load(path, &error)) << error;
    // Goes through all parameters, so that those without a controller are checked to come back
    // without one too.
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
        EXPECT_EQ(loaded.controllerOf(id), map.controllerOf(id)) << kParameters[id].name;
    // Loads into the map that was just filled: a missing file counts as success, but it must still
    // drop the earlier mapping.
    ASSERT_TRUE(loaded.load(dir.file("missing.plist"), &error)) << "no file: nothing learnt yet";
    EXPECT_FALSE(loaded.controllerOf(kParam_GrainSize));

    // Four ways to be bad: no property list at all, a string where the array belongs, an entry
    // with 64, which is the instrument's own, and an entry for parameter 21. Controller 7 in the
    // last one can be assigned, as the lines below show, so the parameter is what gets it refused.
    for (const char* body :
         {"not a property list", "<plist><dict><key>Controllers</key><string>x</string></dict></plist>",
          "<plist><dict><key>Controllers</key><array><dict><key>Parameter</key><integer>1</integer>"
          "<key>Channel</key><integer>1</integer><key>Controller</key><integer>64</integer></dict></array></dict></plist>",
          "<plist><dict><key>Controllers</key><array><dict><key>Parameter</key><integer>21</integer>"
          "<key>Channel</key><integer>1</integer><key>Controller</key><integer>7</integer></dict></array></dict></plist>"}) {
        SCOPED_TRACE(body);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before load() reads it.
        std::ofstream(dir.file("bad.plist")) << body;
        ControllerMap bad;
        // Gives the map something to lose; without it the final check would hold even if a failed
        // load left the old mapping in place.
        ASSERT_TRUE(bad.assign(kParam_Volume, Controller{0, 7}, nullptr));
        EXPECT_FALSE(bad.load(dir.file("bad.plist"), &error));
        EXPECT_THAT(error, HasSubstr("bad.plist"));
        EXPECT_FALSE(bad.controllerOf(kParam_Volume));
    }
}

} // namespace
} // namespace quorvel
