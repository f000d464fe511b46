#include "host/render/MidiFileReader.h"

#include "MidiFileBytes.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace quorvel {
namespace {

using namespace test;
using testing::HasSubstr;
using testing::StartsWith;

// 480 ticks a quarter; 120 bpm for the first two quarters (1 s), then 60 bpm.
std::string twoTrackFile()
{
    const std::string conductor = smfEvent(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) +    // 500000 us a quarter
                                  smfEvent(960, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});   // 1000000 us a quarter
    const std::string a = smfEvent(0, {0xFF, 0x01, 0x04, 't', 'e', 'x', 't'}) +          // a text meta event: left out
                          smfEvent(0, {0xC0, 0x05}) +                                    // program change
                          smfEvent(0, {0x90, 60, 100}) + smfEvent(480, {0x80, 60, 64});
    const std::string b = smfEvent(960, {0xB1, 64, 127}) +                               // sustain on channel 2
                          smfEvent(480, {0xE1, 0x00, 0x50}) +                            // pitch wheel
                          smfEvent(0, {0x91, 64, 90}) +
                          smfEvent(480, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}) +    // system exclusive: left out
                          smfEvent(0, {0x91, 64, 0});
    return smfHeader(1, 3, 480) + smfTrack(conductor) + smfTrack(a) + smfTrack(b);
}

TEST(MidiFileReaderTest, MergesAllTracksThroughTheTempoMap)
{
    test::ScratchFolder dir;
    const auto contents = readMidiFile(writeFile(dir.file("two.mid"), twoTrackFile()));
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

// What real files hold beyond the basics: running status (also over a note-on of
// velocity 0, and past a meta event, as writers in the wild use it), the F7 escape
// that once stopped the program, an alien chunk, format 0 and an SMPTE time base.
TEST(MidiFileReaderTest, ReadsRunningStatusSysExInBothFormsAlienChunksAndSmpteTime)
{
    test::ScratchFolder dir;
    const std::string events = smfEvent(0, {0x90, 60, 100}) + smfEvent(0, {64, 90}) +   // running status
                               smfEvent(0, {0xF0, 0x03, 0x43, 0x12, 0x00}) +              // sysex left open ...
                               smfEvent(10, {0xF7, 0x02, 0x01, 0xF7}) +                   // ... continued with F7
                               smfEvent(0, {0xF7, 0x02, 0xF3, 0x01}) +                    // an F7 escape
                               smfEvent(20, {0x80, 60, 0}) +
                               smfEvent(0, {0xFF, 0x01, 0x01, 'x'}) + smfEvent(0, {64, 0});  // still running
    const std::string alien = "XFIH" + bigEndianBytes(3, 4) + "abc";
    // 25 frames a second of 40 ticks: one tick is a millisecond.
    const std::string smpte = smfHeader(0, 1, std::uint16_t((0x100 - 25) << 8 | 40));

    struct Case {
        const char* name;
        std::string bytes;
        double secondsPerTick;
    } cases[] = {
        {"format0.mid", smfHeader(0, 1, 100) + alien + smfTrack(events), 0.005},  // 120 bpm, 100 a quarter
        {"smpte.mid", smpte + smfTrack(events), 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto contents = readMidiFile(writeFile(dir.file(c.name), c.bytes));
        ASSERT_TRUE(contents.ok) << contents.error;
        const TimedMidiEvent expected[] = {
            {0.0, {0x90, 60, 100}}, {0.0, {0x90, 64, 90}}, {30 * c.secondsPerTick, {0x80, 60, 0}},
            {30 * c.secondsPerTick, {0x80, 64, 0}}};
        ASSERT_EQ(contents.events.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_NEAR(contents.events[i].seconds, expected[i].seconds, 1e-12) << i;
            EXPECT_EQ(contents.events[i].message, expected[i].message) << i;
        }
    }
}

// Every refusal is one line naming the file, the byte offset and what is wrong there;
// none reads outside the file (the sanitizer builds watch that).
TEST(MidiFileReaderTest, RefusesDamagedFilesNamingTheFileAndTheByteOffset)
{
    test::ScratchFolder dir;
    const std::string header = smfHeader(1, 1, 96);  // 14 bytes; the track's events start at 22
    const std::string note = smfEvent(0, {0x90, 60, 100});
    const std::string whole = header + smfTrack(note + smfEvent(96, {0x80, 60, 0}));

    struct Case {
        const char* name;
        std::string bytes;
        std::size_t offset;
        const char* reason;
    } cases[] = {
        {"text.mid", "this is not MIDI\n", 0, "not a Standard MIDI File"},
        {"empty.mid", "", 0, "not a Standard MIDI File"},
        {"header-only.mid", header, 14, "the file ends after 0 of its 1 tracks"},
        {"truncated.mid", whole.substr(0, whole.size() - 5), 14, "a chunk of 12 bytes where the file has only 7 left"},
        {"long-header.mid", "MThd" + bigEndianBytes(100, 4) + header.substr(8), 4, "a header length of 100 bytes"},
        {"format2.mid", smfHeader(2, 1, 96) + smfTrack(note), 8, "format 2"},
        {"format0-two-tracks.mid", smfHeader(0, 2, 96) + smfTrack(note) + smfTrack(note), 10, "format 0 file with 2"},
        {"no-division.mid", smfHeader(1, 1, 0) + smfTrack(note), 12, "time division of 0"},
        {"no-status.mid", header + smfTrack(smfEvent(0, {60, 100})), 23, "data byte 0x3C without a status byte"},
        {"status-in-data.mid", header + smfTrack(smfEvent(0, {0x90, 60, 0x90})), 25, "byte 0x90 where a data byte"},
        {"system-status.mid", header + smfTrack(smfEvent(0, {0xF4, 1})), 23, "status byte 0xF4"},
        {"long-delta.mid", header + smfTrack(std::string("\xFF\xFF\xFF\xFF\x7F", 5) + "\x90\x3C\x40"), 22,
         "delta time that is longer than four bytes"},
        {"sysex-past-end.mid", header + "MTrk" + bigEndianBytes(4, 4) + smfEvent(0, {0xF0, 0x7F, 0x01}), 23,
         "system-exclusive event that runs past the track's end"},
        {"meta-past-end.mid", header + "MTrk" + bigEndianBytes(4, 4) + smfEvent(0, {0xFF, 0x01, 0x40}), 23,
         "meta event of 64 bytes that runs past the track's end"},
        {"cut-message.mid", header + "MTrk" + bigEndianBytes(3, 4) + smfEvent(0, {0x90, 60}), 23,
         "channel message cut off"},
        {"bad-tempo.mid", header + smfTrack(smfEvent(0, {0xFF, 0x51, 0x02, 0x07, 0xA1})), 23, "tempo event of 2 bytes"},
        {"zero-tempo.mid", header + smfTrack(smfEvent(0, {0xFF, 0x51, 0x03, 0, 0, 0})), 23, "tempo of 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(dir.file(c.name), c.bytes);
        const auto contents = readMidiFile(path);
        EXPECT_FALSE(contents.ok);
        EXPECT_TRUE(contents.events.empty());
        EXPECT_THAT(contents.error, StartsWith("Could not read MIDI file '" + path + "' at byte offset " +
                                               std::to_string(c.offset) + ": "));
        EXPECT_THAT(contents.error, HasSubstr(c.reason));
        EXPECT_EQ(contents.error.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(readMidiFile(writeFile(dir.file("whole.mid"), whole)).ok);
}

// A named pipe would block the open or the read forever; a folder cannot be read.
TEST(MidiFileReaderTest, RefusesWhatIsNotARegularFileUnopened)
{
    test::ScratchFolder dir;
    const std::string fifo = dir.file("pipe.mid");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {fifo, "Could not read MIDI file '" + fifo + "': not a regular file"},
        {dir.path().string(), "Could not read MIDI file '" + dir.path().string() + "': it is a folder"},
        {dir.file("missing.mid"), "Could not open MIDI file '" + dir.file("missing.mid") + "': No such file"},
    };
    for (const Case& c : cases) {
        const auto contents = readMidiFile(c.path);
        EXPECT_FALSE(contents.ok) << c.path;
        EXPECT_THAT(contents.error, HasSubstr(c.reason));
    }
}

} // namespace
} // namespace quorvel
