#include "host/render/MidiFileReader.h"

#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <smf.h>

#include <fstream>

// libsmf leaks the file it was building when it rejects one (its error path never
// frees it); that is the library's, and sanitizer builds should not fail on it.
extern "C" const char* __lsan_default_suppressions() { return "leak:smf_new\n"; }

namespace quorvel {
namespace {

using testing::HasSubstr;

void add(smf_track_t* track, int pulses, std::vector<unsigned char> bytes)
{
    smf_event_t* event = smf_event_new_from_pointer(bytes.data(), int(bytes.size()));
    ASSERT_NE(event, nullptr);
    smf_track_add_event_pulses(track, event, pulses);
}

// 480 pulses a quarter; 120 bpm for the first two quarters (1 s), then 60 bpm.
std::string writeTwoTrackFile(const std::string& path)
{
    smf_t* smf = smf_new();
    EXPECT_EQ(smf_set_ppqn(smf, 480), 0);
    smf_track_t* conductor = smf_track_new();
    smf_track_t* a = smf_track_new();
    smf_track_t* b = smf_track_new();
    smf_add_track(smf, conductor);
    smf_add_track(smf, a);
    smf_add_track(smf, b);
    add(conductor, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});    // 500000 us a quarter
    add(conductor, 960, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // 1000000 us a quarter
    add(a, 0, {0xFF, 0x01, 0x04, 't', 'e', 'x', 't'});          // a text meta event: left out
    add(a, 0, {0xC0, 0x05});                                    // program change
    add(a, 0, {0x90, 60, 100});
    add(a, 480, {0x80, 60, 64});
    add(b, 960, {0xB1, 64, 127});                               // sustain on channel 2
    add(b, 1440, {0xE1, 0x00, 0x50});                           // pitch wheel
    add(b, 1440, {0x91, 64, 90});
    add(b, 1920, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});         // system exclusive: left out
    add(b, 1920, {0x91, 64, 0});
    EXPECT_EQ(smf_save(smf, path.c_str()), 0);
    smf_delete(smf);
    return path;
}

TEST(MidiFileReaderTest, MergesAllTracksThroughTheTempoMap)
{
    test::TempDirectory dir;
    const auto contents = readMidiFile(writeTwoTrackFile(dir.path("two.mid")));
    ASSERT_TRUE(contents.ok) << contents.error;

    struct Expected {
        double seconds;
        MidiMessage message;
    };
    const Expected expected[] = {
        {0.0, {0xC0, 0x05, 0}}, {0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 64}},  {1.0, {0xB1, 64, 127}},
        {2.0, {0xE1, 0x00, 0x50}}, {2.0, {0x91, 64, 90}}, {3.0, {0x91, 64, 0}},
    };
    ASSERT_EQ(contents.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_NEAR(contents.events[i].seconds, expected[i].seconds, 1e-9) << i;
        EXPECT_EQ(contents.events[i].message, expected[i].message) << i;
    }
}

TEST(MidiFileReaderTest, FailuresNameTheFileInOneLineOfOurOwn)
{
    test::TempDirectory dir;
    const std::string text = dir.path("notes.txt");
    std::ofstream(text) << "this is not MIDI\n";
    const std::string empty = dir.path("empty.mid");
    std::ofstream{empty};

    struct Case {
        std::string path;
        std::string reason;
    };
    // A header and nothing after it: the library itself has to reject this one.
    const std::string truncated = dir.path("truncated.mid");
    std::ofstream(truncated, std::ios::binary).write("MThd\0\0\0\6\0\1\0\2", 12);

    const Case cases[] = {
        {truncated, "Could not read MIDI file '" + truncated + "': not a Standard MIDI File ("},
        {dir.path("missing.mid"), "Could not open MIDI file '" + dir.path("missing.mid") + "': No such file"},
        {text, "Could not read MIDI file '" + text + "': not a Standard MIDI File"},
        {empty, "Could not read MIDI file '" + empty + "': not a Standard MIDI File"},
        {dir.dir().string(), "MIDI file '" + dir.dir().string() + "'"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const auto contents = readMidiFile(c.path);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(contents.ok) << c.path;
        EXPECT_THAT(contents.error, HasSubstr(c.reason));
        EXPECT_EQ(contents.error.find('\n'), std::string::npos);
        EXPECT_EQ(stderrText, "") << "the library's own log lines must not reach the user";
    }
}

} // namespace
} // namespace quorvel
