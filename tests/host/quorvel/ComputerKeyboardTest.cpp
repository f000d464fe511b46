/*
 * Checks which MIDI messages computer keys produce, using a fresh keyboard object in each test. A
 * table of cases covers the note layout, the octave and velocity keys and their limits; the
 * separate tests cover what depends on held keys, on keys without a note and on the help text.
 * Expected notes and velocities are written out as numbers rather than computed.
 */
#include "host/quorvel/ComputerKeyboard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

using K = ComputerKeyboard;

struct KeyCase {
    const char* name;
    std::vector<K::Key> before;  // keys pressed and released first (octave, velocity)
    K::Key key;
    int note;
    int velocity;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyMapping : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, SendsTheNoteAndItsRelease)
{
    const KeyCase& c = GetParam();
    K keyboard;
    for (K::Key k : c.before) {
        // Octave and velocity keys change the state without sending a message, on press or on
        // release.
        EXPECT_FALSE(keyboard.press(k));
        EXPECT_FALSE(keyboard.release(k));
    }
    const auto on = keyboard.press(c.key);
    // Stops the test here if nothing was sent, since the next line dereferences the result.
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, (MidiMessage{0x90, std::uint8_t(c.note), std::uint8_t(c.velocity)}));
    EXPECT_FALSE(keyboard.press(c.key)) << "a held key does not strike again";
    const auto off = keyboard.release(c.key);
    ASSERT_TRUE(off);
    EXPECT_EQ(*off, (MidiMessage{0x80, std::uint8_t(c.note), 0}));
    EXPECT_FALSE(keyboard.release(c.key));
}

// More steps than the range allows. Eight octaves up would take the 79 of ']' to 175, but 127 is
// expected, four octaves up; six down would take the 48 of 'z' to -24, but 0 is expected.
const std::vector<K::Key> eightOctavesUp(8, K::kOctaveUp);
const std::vector<K::Key> sixOctavesDown(6, K::kOctaveDown);

// Velocity starts at 100 and moves in steps of 20. Three steps up would give 160 but end at 127,
// and nine steps down would give -80 but end at 20.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapping,
    ::testing::Values(KeyCase{"LowerRowC", {}, U'z', 48, 100}, KeyCase{"LowerRowCSharp", {}, U's', 49, 100},
                      KeyCase{"LowerRowB", {}, U'm', 59, 100}, KeyCase{"LowerRowUpperC", {}, U',', 60, 100},
                      KeyCase{"LowerRowLastE", {}, U'/', 64, 100}, KeyCase{"UpperRowC", {}, U'q', 60, 100},
                      KeyCase{"UpperRowDSharp", {}, U'3', 63, 100}, KeyCase{"UpperRowA", {}, U'y', 69, 100},
                      KeyCase{"UpperRowLastG", {}, U']', 79, 100},
                      KeyCase{"OctaveUp", {K::kOctaveUp}, U'z', 60, 100},
                      KeyCase{"OctaveDownTwice", {K::kOctaveDown, K::kOctaveDown}, U'q', 36, 100},
                      KeyCase{"HighestOctaveStops", eightOctavesUp, U']', 127, 100},
                      KeyCase{"LowestOctaveStops", sixOctavesDown, U'z', 0, 100},
                      KeyCase{"VelocityDown", {K::kVelocityDown}, U'z', 48, 80},
                      KeyCase{"VelocityUpToTheTop", {K::kVelocityUp, K::kVelocityUp, K::kVelocityUp}, U'z', 48, 127},
                      KeyCase{"VelocityDownToTheBottom", std::vector<K::Key>(9, K::kVelocityDown), U'z', 48, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// The release must carry the note that was struck, not one worked out again from the current
// octave; otherwise 'z' would release 60 and leave 48 sounding.
TEST(ComputerKeyboard, AReleaseEndsTheNoteItsKeyStartedAfterTheOctaveMoved)
{
    K keyboard;
    ASSERT_EQ(keyboard.press(U'z')->data1, 48);
    keyboard.press(K::kOctaveUp);
    EXPECT_EQ(keyboard.press(U'x')->data1, 62) << "new keys play in the new octave";
    EXPECT_EQ(keyboard.release(U'z')->data1, 48);
    EXPECT_EQ(keyboard.release(U'x')->data1, 62);
}

TEST(ComputerKeyboard, KeysThatAreNotPianoKeysSendNothing)
{
    K keyboard;
    // The last value lies beyond the Unicode range, so it cannot be a character.
    for (K::Key k : {U'a', U'f', U'k', U'1', U'4', U'8', U'-', U' ', K::Key(0x110009)})
        EXPECT_FALSE(keyboard.press(k)) << unsigned(k);
}

TEST(ComputerKeyboard, ReleasingAllEndsEveryHeldNoteOnce)
{
    K keyboard;
    keyboard.press(U'z');
    keyboard.press(U'q');
    std::vector<MidiMessage> sent;
    keyboard.releaseAll([&](const MidiMessage& m) { sent.push_back(m); });
    // Comparing whole vectors also fixes the order, here the lower note first.
    EXPECT_EQ(sent, (std::vector<MidiMessage>{{0x80, 48, 0}, {0x80, 60, 0}}));
    sent.clear();
    keyboard.releaseAll([&](const MidiMessage& m) { sent.push_back(m); });
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(keyboard.release(U'z'));
}

TEST(ComputerKeyboard, TheReadmeListsTheKeysOfTheHelpMenu)
{
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    std::stringstream help(K::helpText());
    // Each help line must appear in the README word for word, though the order and the text
    // between are free.
    for (std::string line; std::getline(help, line);)
        EXPECT_NE(readme.str().find(line), std::string::npos) << "README.md lacks the line: " << line;
}

} // namespace
} // namespace quorvel
