/*
 * Tests of how the reader and decodeStereoFloat refuse work: paths that cannot be opened, target
 * rates that make no sense, and samples too long for a limit or a destination. Most write a small
 * sound file through the fixture, provoke one refusal, then check the status, the message and what
 * is left in the outputs. Outputs are often filled with marker values first, so that a result that
 * was merely left untouched cannot pass for one that was set or cleared.
 */
#include "audiofile/AudioFileReader.h"
#include "audiofile/DecodedAudio.h"
#include "audiofile/SampleMemory.h"
#include "tests/audiofile/SoundFileFixture.h"

#include <sndfile.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

using test::SoundFileTest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST_F(SoundFileTest, FailuresNameTheFileAndTheReasonOnOneLine)
{
    // A valid 16-bit WAV whose header then has its sample rate field zeroed.
    auto zeroRateWav = [this] {
        std::string path = writeShorts("zero-rate.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, std::vector<short>(64, 1000));
        // Opening for both reading and writing keeps the existing bytes; output mode alone would
        // truncate the WAV. The stream closes when the lambda returns, so the change is written
        // out before the file is opened as a case.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(24); // after RIFF, size, WAVE, "fmt ", chunk size, format tag, channels
        f.write("\0\0\0\0", 4);
        return path;
    };
    struct Case {
        const char* what;
        std::string path;
        AudioFileStatus status;
        const char* reason;
    };
    std::filesystem::create_directory(pathFor("folder.wav"));
    // A plain blocking open of a pipe without a writer waits for one, so a reader that opened the
    // path before checking its type would hang here instead of failing.
    mkfifo(pathFor("pipe.wav").c_str(), 0600);
    // Each reason is only a fragment of the expected message. The last two cases ask for "sound
    // file" alone, which leaves the rest of their wording free.
    const Case cases[] = {
        {"missing file", pathFor("nothing-here.wav"), AudioFileStatus::missing, "no such file"},
        {"missing folder", pathFor("no-folder/a.wav"), AudioFileStatus::missing, "no such file"},
        {"empty path", "", AudioFileStatus::missing, "no such file"},
        {"folder", pathFor("folder.wav"), AudioFileStatus::unreadable, "folder"},
        {"named pipe", pathFor("pipe.wav"), AudioFileStatus::unreadable, "not a regular file"},
        {"text file", writeText("notes.wav", "These are not samples.\n"), AudioFileStatus::notSoundFile, "not a sound file"},
        {"empty file", writeText("zero-bytes.wav", ""), AudioFileStatus::notSoundFile, "sound file"},
        {"sample rate 0", zeroRateWav(), AudioFileStatus::notSoundFile, "sound file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioFileReader reader;
        EXPECT_EQ(reader.open(c.path), c.status);
        EXPECT_FALSE(reader.isOpen());
        EXPECT_EQ(reader.sampleRate(), 0.0);
        EXPECT_EQ(reader.frameCount(), 0u);
        // The path is quoted even when it is empty, so that case must begin with "Could not open
        // '': ".
        EXPECT_THAT(reader.message(), StartsWith("Could not open '" + c.path + "': "));
        EXPECT_THAT(reader.message(), HasSubstr(c.reason));
        EXPECT_THAT(reader.message(), EndsWith("."));
        // Catches a reason that brings its own full stop before the closing one is added. The
        // message includes the path, so no case may use a path containing two dots in a row.
        EXPECT_THAT(reader.message(), Not(HasSubstr("..")));
        EXPECT_THAT(reader.message(), Not(HasSubstr("\n")));

        DecodedAudio decoded = decodeStereoFloat(c.path, 44100.0);
        EXPECT_EQ(decoded.status, c.status);
        // Both entry points must give the same text for the same path, so a change of wording in
        // one has to reach the other.
        EXPECT_EQ(decoded.message, reader.message());
        EXPECT_TRUE(decoded.samples.empty());
    }
}

TEST_F(SoundFileTest, AFailedOpenLetsGoOfTheFileHeldBefore)
{
    const std::string good = writeFloats("good.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, std::vector<float>(300, 0.25f));
    AudioFileReader reader;
    ASSERT_EQ(reader.open(good), AudioFileStatus::ok);
    EXPECT_EQ(reader.sampleRate(), 48000.0);
    EXPECT_EQ(reader.frameCount(), 300u);
    EXPECT_EQ(reader.channelCount(), 1);

    // The failed open must also drop good.wav: if the reader kept it, the read below would succeed
    // and deliver the old file's samples under the new request.
    EXPECT_EQ(reader.open(pathFor("gone.wav")), AudioFileStatus::missing);
    EXPECT_FALSE(reader.isOpen());
    // Starts with four elements so that the check for an empty vector proves the failed read
    // cleared it.
    std::vector<float> out(4, 1.0f);
    EXPECT_EQ(reader.readStereoFloat(48000.0, out), AudioFileStatus::notOpen);
    EXPECT_TRUE(out.empty());
    EXPECT_THAT(reader.message(), HasSubstr("no file is open"));
}

TEST_F(SoundFileTest, TargetRateMustBePositiveAndFinite)
{
    const std::string path = writeFloats("rate.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, std::vector<float>(200, 0.5f));
    AudioFileReader reader;
    ASSERT_EQ(reader.open(path), AudioFileStatus::ok);
    // NaN is false in every ordered comparison, so a test such as rate <= 0 would let it through;
    // infinity is positive and needs a check of its own.
    for (double rate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        std::vector<float> out;
        EXPECT_EQ(reader.readStereoFloat(rate, out), AudioFileStatus::badTargetRate);
        EXPECT_TRUE(out.empty());
        float dest[8];
        // Any value but 0 works here: it shows that the refused read writes the count.
        std::uint64_t delivered = 99;
        EXPECT_EQ(reader.readStereoFloat(rate, dest, 4, delivered), AudioFileStatus::badTargetRate);
        EXPECT_EQ(delivered, 0u);
        EXPECT_THAT(reader.message(), HasSubstr("requested sample rate"));
        EXPECT_EQ(reader.stereoFrameCapacity(rate), 0u);
    }
    // The reader is still usable afterwards.
    std::vector<float> out;
    // A refused rate must not close the file or use up its frames, so the full 200 are still
    // delivered.
    EXPECT_EQ(reader.readStereoFloat(44100.0, out), AudioFileStatus::ok);
    EXPECT_EQ(out.size(), 200u);
}

TEST_F(SoundFileTest, FilesLongerThanTheLimitAreRefusedBeforeDecoding)
{
    const std::string path = writeFloats("long.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, std::vector<float>(2 * 4800, 0.5f));
    // 4800 frames at 48 kHz are 4410 at 44.1 kHz: the limit applies to the converted length.
    DecodedAudio fits = decodeStereoFloat(path, 44100.0, 4410);
    ASSERT_TRUE(fits.ok()) << fits.message;
    EXPECT_EQ(fits.frameCount(), 4410u);

    // One frame below the converted length is enough to refuse, while the limit of exactly 4410
    // above is accepted.
    DecodedAudio refused = decodeStereoFloat(path, 44100.0, 4409);
    EXPECT_EQ(refused.status, AudioFileStatus::tooLong);
    EXPECT_TRUE(refused.samples.empty());
    EXPECT_THAT(refused.message, StartsWith("Could not open '" + path + "': too long: 4410 frames at 44100 Hz"));
}

// A valid file of a few kilobytes at 1 Hz would be hundreds of millions of frames at
// 44.1 kHz: by default a decode is refused before it starts when the sample would not
// fit what this machine can hold, in one line that says how long it is and the limit.
TEST_F(SoundFileTest, ASampleLongerThanTheMachineCanHoldIsRefusedByDefaultBeforeDecoding)
{
    const std::uint64_t limit = sampleFrameLimit();
    ASSERT_GT(limit, 0u);
    ASSERT_LE(limit, AudioFileReader::kMaxStereoFrames);
    // Handing over a sample of the largest accepted length may take at most half of the physical
    // memory.
    ASSERT_LE(limit * kSampleBytesPerFrameHandedOver, std::uint64_t(::sysconf(_SC_PHYS_PAGES)) *
                                                          std::uint64_t(::sysconf(_SC_PAGESIZE)) / 2);
    // At 1 Hz, just enough frames to pass the limit at 44.1 kHz.
    const std::size_t frames = std::size_t(limit / 44100 + 2);
    // The integer division rounds down, and the 2 added more than makes up for it: a limit of
    // 100000 gives 2 + 2 = 4 frames, which become 176400 at 44.1 kHz. The file stays small because
    // each of its frames stands for 44100 converted ones.
    const std::string path = writeFloats("one-hertz.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1,
                                         std::vector<float>(frames, 0.25f));
    const std::uint64_t wanted = std::uint64_t(frames) * 44100;
    DecodedAudio refused = decodeStereoFloat(path, 44100.0);
    EXPECT_EQ(refused.status, AudioFileStatus::tooLong);
    EXPECT_TRUE(refused.samples.empty());
    // An empty vector can still own memory; a capacity of 0 shows that none was reserved before
    // the refusal.
    EXPECT_EQ(refused.samples.capacity(), 0u) << "nothing was allocated for it";
    EXPECT_EQ(refused.message, "Could not open '" + path + "': too long: " + std::to_string(wanted) +
                                   " frames at 44100 Hz (" + secondsText(wanted, 44100.0) + "), at most " +
                                   std::to_string(limit) + " frames (" + secondsText(limit, 44100.0) + ") fit.");
    // At 1 Hz each file frame lasts one second, so the duration is a whole number equal to the
    // frame count.
    EXPECT_EQ(secondsText(wanted, 44100.0), std::to_string(frames) + " s");
}

TEST_F(SoundFileTest, ASmallDestinationKeepsWhatFitsAndSaysSo)
{
    std::vector<float> written(2 * 5000);
    // A rising ramp makes every sample different, so a shifted start or swapped channels would
    // show in the comparison below.
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<float>(i) * 1e-4f;
    const std::string path = writeFloats("big.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, written);
    AudioFileReader reader;
    ASSERT_EQ(reader.open(path), AudioFileStatus::ok);
    // The first rate is the file's own and the second needs conversion. The 5000 frames become
    // about 4594 at 44100 Hz, so both overrun the 1000 offered.
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        // Has room for one frame more than the read is told about. The ramp holds no negative
        // value, so the -1 pair at indices 2000 and 2001 reveals a write past the end.
        std::vector<float> dest(2 * 1001, -1.0f);
        std::uint64_t delivered = 0;
        EXPECT_EQ(reader.readStereoFloat(rate, dest.data(), 1000, delivered), AudioFileStatus::tooLong);
        EXPECT_EQ(delivered, 1000u);
        EXPECT_EQ(dest[2000], -1.0f);
        EXPECT_EQ(dest[2001], -1.0f);
        EXPECT_THAT(reader.message(), HasSubstr("too long"));
        // Only unconverted samples can be compared with the source; at 44100 Hz the count and the
        // guard frame have to do.
        if (rate == 48000.0) {
            EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 2000, written.begin()));
        }
    }
}

} // namespace
} // namespace quorvel
