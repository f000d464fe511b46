/*
 * Decodes sound files written by the tests and checks the completion flag, the read-out text and
 * the buffer that come back. The rate reaches decodeSampleFile through a callback, so a test can
 * supply one, withhold it or see whether it was asked for. Buffer capacity and length count
 * floats, two to a frame, and the capacity is fixed from the file's length and the two rates
 * before the converted length is known. Failures are run in both decode kinds, whose messages
 * differ by one space.
 */
#include "editor/SampleFileDecoder.h"
#include "tests/audiofile/SoundFileFixture.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quorvel {
namespace {

using test::SoundFileTest;

// The rate is captured by value, so the callback stays valid after this function has returned.
auto rateOf(double rate)
{
    return [rate]() -> std::optional<double> { return rate; };
}

// Repeats every 1000 floats and runs from -0.5 to 0.499, so misplaced samples show up in a byte
// comparison.
std::vector<float> ramp(std::size_t floats)
{
    std::vector<float> v(floats);
    for (std::size_t i = 0; i < floats; ++i)
        v[i] = float(i % 1000) / 1000.0f - 0.5f;
    return v;
}

TEST_F(SoundFileTest, DecodesAtTheInstrumentRateIntoABufferSizedFromTheFile)
{
    const std::uint32_t frames = 10000;
    const auto samples = ramp(2 * frames);
    // The nested folder checks that the read-out drops every folder of the path and not just the
    // first.
    std::filesystem::create_directories(pathFor("dir/deeper"));
    const std::string at44 = writeFloats("dir/deeper/loop.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, samples);
    const std::string at96 = writeFloats("high.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, samples);

    // Same rate: capacity (1 + 1) * F frames, every sample as stored.
    DecodeOutcome same = decodeSampleFile(at44, DecodeKind::full, rateOf(44100.0));
    ASSERT_TRUE(same.completed);
    EXPECT_EQ(same.readout, "loop.wav");
    EXPECT_EQ(same.buffer.capacity, 4u * frames);
    EXPECT_EQ(same.buffer.interleavedLength, 2u * frames);
    EXPECT_EQ(same.buffer.frameCount(), frames);
    EXPECT_EQ(std::memcmp(same.buffer.data.get(), samples.data(), samples.size() * sizeof(float)), 0);
    EXPECT_EQ(same.fileSampleRate, 44100.0);
    EXPECT_FALSE(same.sampleRateFailed);

    // Up to 48 kHz: floor(48000 / 44100) + 1 = 2, the converted length about 1.088 F.
    DecodeOutcome up = decodeSampleFile(at44, DecodeKind::full, rateOf(48000.0));
    ASSERT_TRUE(up.completed);
    EXPECT_EQ(up.buffer.capacity, 4u * frames);
    // 10000 frames become about 10884, well inside the 20000 the buffer has room for.
    EXPECT_NEAR(up.buffer.frameCount(), frames * 48000.0 / 44100.0, 2.0);
    EXPECT_EQ(up.sampleRate, 48000.0);

    // Down from 96 kHz: floor(0.459) + 1 = 1, so capacity F frames.
    DecodeOutcome down = decodeSampleFile(at96, DecodeKind::displayOnly, rateOf(44100.0));
    ASSERT_TRUE(down.completed);
    EXPECT_EQ(down.buffer.capacity, 2u * frames);
    // 10000 x 44100 / 96000 = 4593.75 frames, which fit the 10000 allotted.
    EXPECT_NEAR(down.buffer.frameCount(), frames * 44100.0 / 96000.0, 2.0);
    EXPECT_EQ(down.readout, "high.wav");
}

TEST_F(SoundFileTest, WithoutTheInstrumentRateTheDecodeTakes44100)
{
    const std::string path = writeFloats("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, ramp(4000));
    DecodeOutcome outcome = decodeSampleFile(path, DecodeKind::full, [] { return std::optional<double>(); });
    ASSERT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.sampleRateFailed);
    EXPECT_EQ(outcome.sampleRate, 44100.0);
    // Twice the rate doubles the 4000 mono frames to 8000.
    EXPECT_NEAR(outcome.buffer.frameCount(), 8000.0, 2.0);
    EXPECT_EQ(outcome.readout, "mono.wav");
}

TEST_F(SoundFileTest, FilesThatCannotBeDecodedSayWhichAndAllocateNothing)
{
    const std::string zeroRate = [this] {
        std::string path = writeShorts("zero-rate.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                       std::vector<short>(64, 1000));
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(24); // the sample-rate field of the format chunk
        // The explicit count is needed because the text is made of zero bytes, at which a plain
        // string write would stop. The stream closes when the lambda returns, so the change is in
        // the file before it is decoded.
        f.write("\0\0\0\0", 4);
        return path;
    }();
    // 1 Hz into 44100 Hz: (44100 + 1) x 20000 frames, far more than a sample payload
    // can carry.
    const std::string absurd = writeShorts("one-hertz.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2,
                                           std::vector<short>(40000, 1000));
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", pathFor("nothing here.wav")},
        {"not a sound file", writeText("notes.wav", "just words\n")},
        {"sample rate 0", zeroRate},
        {"a buffer too large to allocate", absurd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared by both decodes of a case and new for each case, so it tells whether either of
        // them asked.
        bool asked = false;
        const auto rate = [&asked]() -> std::optional<double> {
            asked = true;
            return 44100.0;
        };
        DecodeOutcome full = decodeSampleFile(c.path, DecodeKind::full, rate);
        EXPECT_FALSE(full.completed);
        EXPECT_EQ(full.buffer.data, nullptr);
        EXPECT_EQ(full.readout, "failed to load audio file :\n " + c.path);
        DecodeOutcome shown = decodeSampleFile(c.path, DecodeKind::displayOnly, rate);
        EXPECT_FALSE(shown.completed);
        // The display-only message has no space after the line break, unlike the full one above.
        EXPECT_EQ(shown.readout, "failed to load audio file :\n" + c.path);
        // Only a file that opened asks the instrument for its rate.
        EXPECT_EQ(asked, std::string(c.what) == "a buffer too large to allocate");
    }
}

TEST(SampleFileNames, TheReadOutShowsWhatFollowsTheLastSlash)
{
    EXPECT_EQ(lastPathComponent("/home/me/sounds/loop.wav"), "loop.wav");
    EXPECT_EQ(lastPathComponent("loop.wav"), "loop.wav");
    EXPECT_EQ(lastPathComponent("/srv/kl\xc3\xa4nge/t\xc3\xb6n.flac"), "t\xc3\xb6n.flac");
    // With a slash at the end nothing follows it, so the name is empty; the folder's name is not
    // used instead.
    EXPECT_EQ(lastPathComponent("/folder/"), "");
}

} // namespace
} // namespace quorvel
