// Sound files as a hostile or unlucky user hands them over: headers that promise far
// more than the file holds, and float data that is not a number.
#include "audiofile/AudioFileReader.h"
#include "audiofile/DecodedAudio.h"
#include "tests/audiofile/SoundFileFixture.h"

#include <sndfile.h>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace quorvel {
namespace {

using test::SoundFileTest;
using testing::HasSubstr;

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A FLAC file's total sample count is the 36 bits after the sample rate, channel and
// bit-depth fields of its STREAMINFO block (bytes 21 to 25 of the file).
void setFlacTotalSamples(std::string& bytes, std::uint64_t total)
{
    ASSERT_GE(bytes.size(), 42u);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    bytes[21] = char((std::uint8_t(bytes[21]) & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(22 + i)] = char((total >> (24 - 8 * i)) & 0xFF);
}

// An MP3's Xing header counts its MPEG frames (1152 samples each) in the four bytes
// after its flags.
void setXingFrameCount(std::string& bytes, std::uint32_t frames)
{
    const std::size_t at = bytes.find("Xing");
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i)
        bytes[at + 8 + std::size_t(i)] = char((frames >> (24 - 8 * i)) & 0xFF);
}

TEST_F(SoundFileTest, AHeaderPromisingMoreThanTheFileHoldsGetsABufferOfTheRealData)
{
    std::vector<float> tone(2 * 4000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(double(i / 2) * 0.05));
    const std::string honest = writeFloats("honest.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, tone);
    const std::string bytes = readBytes(honest);

    struct Case {
        const char* name;
        std::string content;
        std::uint64_t realFrames;
    };
    std::string lying = bytes;
    setFlacTotalSamples(lying, 536870000);
    // A download cut short: the header still tells the whole file's length.
    std::string longer = readBytes(writeFloats("longer.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                                               std::vector<float>(2 * 400000, 0.25f)));
    // 400 000 MPEG frames: 3.7 GB of decoded floats for a file of a few kilobytes.
    std::string lyingMp3 = readBytes(writeFloats("honest.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1,
                                                 std::vector<float>(tone.begin(), tone.begin() + 4000)));
    setXingFrameCount(lyingMp3, 400000);
    const Case cases[] = {
        {"lying.flac", lying, 4000},
        {"lying.mp3", lyingMp3, 0},
        {"truncated.flac", longer.substr(0, longer.size() / 2), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pathFor(c.name);
        writeBytes(path, c.content);
        DecodedAudio decoded = decodeStereoFloat(path, 44100.0);
        if (c.realFrames != 0) {
            EXPECT_EQ(decoded.frameCount(), c.realFrames) << decoded.message;
        }
        EXPECT_GT(decoded.frameCount(), 0u) << decoded.message;
        EXPECT_GT(decoded.fileFrames, 2 * decoded.frameCount()) << "the header promised far more";
        // Room for at most twice what arrived, or the smallest first allocation: not
        // the gigabytes the header asks for.
        EXPECT_LE(decoded.samples.capacity(), std::max<std::size_t>(2 * decoded.samples.size(), 2 * 65536 + 2));
    }

    // An honest header still gets exactly one buffer of its length.
    DecodedAudio decoded = decodeStereoFloat(honest, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    EXPECT_EQ(decoded.samples.size(), tone.size());
    EXPECT_EQ(decoded.samples.capacity(), tone.size());
}

TEST_F(SoundFileTest, NonFiniteSamplesArriveAsZeroAndAreCountedOnceOnStderr)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Longer than one read block, so the count runs across blocks.
    std::vector<float> written(2 * 5000, 0.25f);
    written[1] = nan;
    written[2] = inf;
    written[2 * 4500] = -inf;
    const std::string stereo = writeFloats("nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, written);
    std::vector<float> mono(5000, -0.5f);
    mono[10] = nan;
    const std::string monoPath = writeFloats("nan-mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, mono);

    // Finite, but so large that the converter's filter overflows on them.
    std::vector<float> huge(2 * 100);
    for (std::size_t i = 0; i < huge.size(); ++i)
        huge[i] = (i / 2) % 2 ? 3.0e38f : -3.0e38f;
    const std::string hugePath = writeFloats("huge.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, huge);

    struct Case {
        std::string path;
        double rate;
        std::uint64_t replaced;  // 0: some, not known in advance
    } cases[] = {{stereo, 44100.0, 3}, {stereo, 48000.0, 3}, {monoPath, 44100.0, 1}, {hugePath, 48000.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.rate));
        testing::internal::CaptureStderr();
        DecodedAudio decoded = decodeStereoFloat(c.path, c.rate);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(decoded.ok()) << decoded.message;
        const std::uint64_t replaced = c.replaced ? c.replaced : decoded.nonFiniteSamplesReplaced;
        EXPECT_GT(decoded.nonFiniteSamplesReplaced, 0u);
        EXPECT_EQ(decoded.nonFiniteSamplesReplaced, replaced);
        for (float v : decoded.samples)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_THAT(said, HasSubstr("'" + c.path + "' holds " + std::to_string(replaced) + " samples"));
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    DecodedAudio decoded = decodeStereoFloat(stereo, 44100.0);
    EXPECT_EQ(decoded.samples[1], 0.0f);
    EXPECT_EQ(decoded.samples[2], 0.0f);
    EXPECT_EQ(decoded.samples[0], 0.25f);
    EXPECT_EQ(decoded.samples[2 * 4500], 0.0f);

    // A clean file says nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(decodeStereoFloat(writeFloats("clean.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, {0.1f, 0.2f}), 44100.0)
                  .nonFiniteSamplesReplaced,
              0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace quorvel
