/*
 * Checks a sound file writer through its cycle of open, write and commit, each test working in its
 * own scratch folder. Finished files are read back and compared with the frames that went in,
 * while counts of the folder's entries show whether temporary files remain. Other tests abandon a
 * writer before commit, look at the permissions of a committed file, and make open fail.
 */
#include "host/render/SoundFileWriter.h"

#include "SoundFiles.h"
#include "ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Counts direct entries only, without descending; the {} is the end iterator.
std::size_t entriesIn(const fs::path& dir) { return std::size_t(std::distance(fs::directory_iterator(dir), {})); }

TEST(SoundFileWriterTest, FormatFollowsTheExtension)
{
    struct Case {
        std::string name;
        int format;
    };
    // Format 0 means the extension is not recognised. The last case has its dot in the folder
    // part, which must not count as an extension.
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"A.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"a.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},  {"a.mp3", 0},
        {"noext", 0},                                  {"dir.wav/noext", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundFileWriter::formatForPath(c.name), c.format) << c.name;
}

TEST(SoundFileWriterTest, WritesStereoAtTheRateFloatExactlyAndIntegersClipped)
{
    test::ScratchFolder dir;
    // Four stereo frames, written below in two calls of two, so the second call starts at float 4.
    // They include negative zero, values beyond full scale and a subnormal.
    const std::vector<float> frames = {0.0f, -0.0f, 0.1234567f, -1.0f, 1.5f, -2.0f, 1e-40f, 0.5f};
    for (const char* name : {"out.wav", "out.flac", "out.aiff"}) {
        SoundFileWriter writer;
        ASSERT_TRUE(writer.open(dir.file(name), 48000)) << writer.error();
        ASSERT_TRUE(writer.write(frames.data(), 2));
        ASSERT_TRUE(writer.write(frames.data() + 4, 2));
        ASSERT_TRUE(writer.commit()) << writer.error();
        // No chunk that records the time of writing: the same render gives the same bytes.
        EXPECT_EQ(test::fileBytes(dir.file(name)).find("PEAK"), std::string::npos) << name;
        const test::SoundFile r = test::readSoundFile(dir.file(name));
        EXPECT_EQ(r.format, SoundFileWriter::formatForPath(name));
        EXPECT_EQ(r.rate, 48000);
        EXPECT_EQ(r.channels, 2);
        ASSERT_EQ(r.samples.size(), frames.size());
        if (std::string(name) == "out.wav") {
            // Compares bytes because == would accept 0.0f in place of -0.0f.
            for (std::size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(std::memcmp(&r.samples[i], &frames[i], 4), 0) << i;
        } else {
            // 24-bit: full scale at most, never wrapped round to the other sign.
            EXPECT_NEAR(r.samples[2], 0.1234567f, 1.0 / (1 << 23));
            EXPECT_FLOAT_EQ(r.samples[3], -1.0f);
            // The 1.5 that went in must stop at the largest positive 24-bit value, 8388607 /
            // 8388608, just below 1.
            EXPECT_GT(r.samples[4], 0.999f);
            EXPECT_FLOAT_EQ(r.samples[5], -1.0f);
        }
    }
    EXPECT_EQ(entriesIn(dir.path()), 3u) << "no temporary file is left behind";
}

TEST(SoundFileWriterTest, NothingReachesTheDestinationBeforeCommit)
{
    test::ScratchFolder dir;
    const std::string out = dir.file("keep.wav");
    std::ofstream(out) << "previous contents";
    {
        // The inner scope destroys the writer without a commit before the checks that follow it.
        SoundFileWriter writer;
        ASSERT_TRUE(writer.open(out, 44100));
        const float frame[2] = {0.5f, 0.5f};
        ASSERT_TRUE(writer.write(frame, 1));
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
        EXPECT_EQ(fs::path(writer.temporaryPath()).parent_path(), dir.path());
    }  // abandoned
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous contents");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(SoundFileWriterTest, CommittedFileGetsOrdinaryPermissions)
{
    test::ScratchFolder dir;
    // With this mask, mode 0666 becomes 0644, the bits expected below, whatever mask the test
    // process started with.
    const mode_t mask = ::umask(022);
    SoundFileWriter writer;
    ASSERT_TRUE(writer.open(dir.file("p.wav"), 44100));
    ASSERT_TRUE(writer.commit());
    ::umask(mask);
    EXPECT_EQ(fs::status(dir.file("p.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(SoundFileWriterTest, OpenFailuresNameTheFile)
{
    test::ScratchFolder dir;
    SoundFileWriter writer;
    const std::string inMissingFolder = dir.file("no/such/folder/out.wav");
    EXPECT_FALSE(writer.open(inMissingFolder, 44100));
    EXPECT_EQ(writer.error(), "Could not write '" + inMissingFolder + "': No such file or directory");
    // The same writer is used again after its failed open, so the error must now describe this
    // second failure.
    EXPECT_FALSE(writer.open(dir.file("out.ogg"), 44100));
    EXPECT_THAT(writer.error(), testing::HasSubstr("unknown file type"));
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

} // namespace
} // namespace quorvel
