/*
 * Tests of what a successful decode delivers: interleaved stereo floats at the requested rate,
 * whatever the file's format, channel count or rate. Each test synthesises samples, writes them
 * through the fixture and decodes them again. Where no conversion or lossy codec is involved the
 * result is compared exactly; otherwise a sine is fitted to each channel and its amplitude and
 * residual are checked within a tolerance. Several tests repeat the read with an AudioFileReader,
 * to hold the caller's buffer and repeated reads to the same results as decodeStereoFloat.
 */
#include "audiofile/AudioFileReader.h"
#include "audiofile/DecodedAudio.h"
#include "tests/audiofile/SoundFileFixture.h"

#include <sndfile.h>

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace quorvel {
namespace {

using test::SoundFileTest;
using test::Tone;

constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Float samples whose bits must survive: beyond +-1, denormal, signed zero, extremes.
std::vector<float> awkwardFloats(std::size_t frames)
{
    const float specials[] = {1.5f, -2.75f, 1.0e-40f, -1.0e-45f, -0.0f, 0.0f, 1.0f, -1.0f,
                              3.0e38f, -3.0e38f, std::numeric_limits<float>::min(), 1.0e-7f};
    std::vector<float> out(frames * 2);
    // A fixed seed gives the same samples on each run, so a failing index can be reproduced.
    std::uint32_t bits = 0x12345678u;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The twelve special values fill the first six stereo frames; a request for fewer frames
        // would drop some of them.
        if (i < std::size(specials)) {
            out[i] = specials[i];
            continue;
        }
        // Finite floats of every exponent, so any scaling or clipping shows.
        bits = bits * 1664525u + 1013904223u;
        // Bit 27 belongs to the exponent (bits 23 to 30). Clearing it keeps the exponent from
        // being all ones, so neither infinity nor NaN can appear: 0xFFFFFFFF becomes 0xF7FFFFFF,
        // with exponent 239. The decoder replaces non-finite samples by 0, which would break the
        // bitwise comparisons.
        std::uint32_t candidate = bits & 0xF7FFFFFFu;
        out[i] = std::bit_cast<float>(candidate);
    }
    return out;
}

TEST_F(SoundFileTest, StereoFloatAtTheTargetRatePassesBitForBit)
{
    // Longer than one read block, not a whole number of blocks.
    const std::vector<float> written = awkwardFloats(10001);
    const std::string path = writeFloats("float.wav", kWavFloat, 44100, 2, written);

    DecodedAudio decoded = decodeStereoFloat(path, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    EXPECT_EQ(decoded.message, "");
    EXPECT_EQ(decoded.fileSampleRate, 44100.0);
    EXPECT_EQ(decoded.fileFrames, 10001u);
    ASSERT_EQ(decoded.samples.size(), written.size());
    // Compared as bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(decoded.samples.data(), written.data(), written.size() * sizeof(float)), 0);

    // The caller's own destination gets the same bits and is not written past the frames.
    AudioFileReader reader;
    ASSERT_EQ(reader.open(path), AudioFileStatus::ok);
    ASSERT_EQ(reader.stereoFrameCapacity(44100.0), 10001u);
    // Two floats more than the file needs, preset to 7, show whether the read writes beyond the
    // frames it was offered.
    std::vector<float> dest(written.size() + 2, 7.0f);
    std::uint64_t delivered = 0;
    ASSERT_EQ(reader.readStereoFloat(44100.0, dest.data(), 10001, delivered), AudioFileStatus::ok);
    EXPECT_EQ(delivered, 10001u);
    EXPECT_EQ(std::memcmp(dest.data(), written.data(), written.size() * sizeof(float)), 0);
    EXPECT_EQ(dest[written.size()], 7.0f);
    EXPECT_EQ(dest[written.size() + 1], 7.0f);
}

struct PcmCase {
    const char* name;
    int format;
};
// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter; without it a failure would show the struct's raw bytes.
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

// Combines the file-writing fixture with a parameter, so one test body runs once for each listed
// format.
class PcmFormats : public SoundFileTest, public ::testing::WithParamInterface<PcmCase> {};

TEST_P(PcmFormats, SixteenBitSamplesArriveScaledToPlusMinusOne)
{
    std::vector<short> written;
    // 7919 is odd and so shares no factor with 65536, which makes the 6000 products all different
    // modulo 65536. For i = 9, 71271 wraps to 5735 and gives -27033.
    for (int i = 0; i < 6000; ++i)
        written.push_back(static_cast<short>((i * 7919) % 65536 - 32768));
    // Both ends of the range are set by hand, since the scaling is lopsided: -32768 becomes
    // exactly -1, but 32767 only about 0.99997.
    written[0] = -32768;
    written[1] = 32767;
    const std::string path = writeShorts(std::string("pcm16.") + GetParam().name, GetParam().format, 44100, 2, written);

    DecodedAudio decoded = decodeStereoFloat(path, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    ASSERT_EQ(decoded.samples.size(), written.size());
    // Exact equality is sound here: a 16-bit integer fits a float without rounding, and dividing
    // by a power of two changes only the exponent.
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(decoded.samples[i], static_cast<float>(written[i]) / 32768.0f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Lossless, PcmFormats,
                         ::testing::Values(PcmCase {"wav", kWav16}, PcmCase {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           PcmCase {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundFileTest, MonoFeedsBothChannelsAndWiderFilesGiveTheirFirstTwo)
{
    struct Case {
        int channels;
        double rate;
    };
    // At the target rate and through the converter: left and right stay identical copies.
    for (Case c : {Case {1, 44100}, Case {1, 48000}, Case {3, 44100}, Case {4, 44100}, Case {4, 48000}}) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels at " << c.rate << " Hz");
        std::vector<Tone> channelTones;
        // Gives each channel its own pitch and level: 300, 500, 700 and 900 Hz at 0.8, 0.65, 0.5
        // and 0.35. A channel taken from the wrong place therefore cannot match.
        for (int ch = 0; ch < c.channels; ++ch)
            channelTones.push_back({300.0 + 200.0 * ch, 0.8 - 0.15 * ch});
        std::vector<float> written = test::tones(channelTones, c.rate, 5000);
        const std::string path = writeFloats("wide" + std::to_string(c.channels) + "_" + std::to_string(int(c.rate)) + ".wav",
                                             kWavFloat, static_cast<int>(c.rate), c.channels, written);

        DecodedAudio decoded = decodeStereoFloat(path, 44100.0);
        ASSERT_TRUE(decoded.ok()) << decoded.message;
        // Without conversion the samples must equal the written ones, so the channel choice can be
        // checked frame by frame.
        if (c.rate == 44100.0) {
            ASSERT_EQ(decoded.frameCount(), 5000u);
            for (std::size_t n = 0; n < 5000; ++n) {
                const float* frame = &written[n * c.channels];
                ASSERT_EQ(decoded.samples[2 * n], frame[0]) << "frame " << n;
                ASSERT_EQ(decoded.samples[2 * n + 1], c.channels == 1 ? frame[0] : frame[1]) << "frame " << n;
            }
        } else if (c.channels == 1) {
            // The values themselves have no exact reference after conversion, but both sides come
            // from one channel and must still be equal.
            for (std::size_t n = 0; n < decoded.frameCount(); ++n)
                ASSERT_EQ(decoded.samples[2 * n], decoded.samples[2 * n + 1]) << "frame " << n;
        } else {
            // The right channel is the file's second, not its third or fourth.
            auto right = test::fitSine(decoded.samples, 1, 500.0, 44100.0, 500, 4000);
            // 0.65 is the level of the second channel, 0.8 - 0.15. The 5000 frames at 48 kHz
            // become about 4594, so the fitted range of 500 to 4000 stays clear of both ends. A
            // small residual also rules out any mixing in of other channels.
            EXPECT_NEAR(right.amplitude, 0.65, 1e-3);
            EXPECT_LT(right.residualRms, 1e-3);
        }
    }
}

struct RateCase {
    int fileRate;
    int targetRate;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.fileRate << " Hz to " << c.targetRate << " Hz"; }

// Runs the conversion test once for each pair of file rate and target rate.
class RateConversion : public SoundFileTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateConversion, ToneKeepsItsFrequencyAndAmplitudeOnEachChannel)
{
    const RateCase rc = GetParam();
    const std::size_t frames = 3 * 4096 + 123; // several read blocks and a remainder
    // Different tones on left and right, so swapped or blended channels fail the fits below.
    std::vector<float> written = test::tones({{1000.0, 0.5}, {1500.0, 0.25}}, rc.fileRate, frames);
    const std::string path = writeFloats("tone.wav", kWavFloat, rc.fileRate, 2, written);

    DecodedAudio decoded = decodeStereoFloat(path, rc.targetRate);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    EXPECT_EQ(decoded.fileSampleRate, rc.fileRate);
    EXPECT_EQ(decoded.fileFrames, frames);
    // The converter rounds the exact length; every frame it delivers is reported.
    EXPECT_EQ(decoded.frameCount(), static_cast<std::uint64_t>(std::llround(double(frames) * rc.targetRate / rc.fileRate)));

    // Away from the edges, where the filter sees silence beyond the file.
    const std::size_t first = decoded.frameCount() / 10, last = decoded.frameCount() - first;
    auto left = test::fitSine(decoded.samples, 0, 1000.0, rc.targetRate, first, last);
    auto right = test::fitSine(decoded.samples, 1, 1500.0, rc.targetRate, first, last);
    EXPECT_NEAR(left.amplitude, 0.5, 1e-3);
    EXPECT_NEAR(right.amplitude, 0.25, 1e-3);
    // The residual is what remains once the fitted sine is removed, so it catches noise, aliasing
    // and clicks at block borders that the amplitude alone would hide.
    EXPECT_LT(left.residualRms, 1e-3);
    EXPECT_LT(right.residualRms, 1e-3);

    // A destination sized by the reader holds the whole file and gets the same frames.
    AudioFileReader reader;
    ASSERT_EQ(reader.open(path), AudioFileStatus::ok);
    // The capacity counts stereo frames, hence two floats for each. It has to cover all that the
    // converter delivers, or the read below would return tooLong instead of ok.
    std::vector<float> dest(reader.stereoFrameCapacity(rc.targetRate) * 2);
    std::uint64_t delivered = 0;
    ASSERT_EQ(reader.readStereoFloat(rc.targetRate, dest.data(), dest.size() / 2, delivered), AudioFileStatus::ok);
    ASSERT_EQ(delivered, decoded.frameCount());
    // Both routes must produce identical bits, not merely similar audio, so they have to convert
    // in the same way.
    EXPECT_EQ(std::memcmp(dest.data(), decoded.samples.data(), decoded.samples.size() * sizeof(float)), 0);
}

// Covers lowering and raising the rate, a ratio of exactly 2 and one of 6. Both test tones must
// stay below half of the lowest rate in the list, here 4000 Hz.
INSTANTIATE_TEST_SUITE_P(Rates, RateConversion,
                         ::testing::Values(RateCase {48000, 44100}, RateCase {44100, 48000}, RateCase {96000, 44100},
                                           RateCase {22050, 44100}, RateCase {8000, 48000}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and each must be unique; the first case becomes
                             // 48000_to_44100.
                             return std::to_string(info.param.fileRate) + "_to_" + std::to_string(info.param.targetRate);
                         });

TEST_F(SoundFileTest, ReadingAgainStartsFromTheBeginning)
{
    std::vector<float> written = test::tones({{440.0, 0.5}, {660.0, 0.5}}, 48000, 9000);
    const std::string path = writeFloats("twice.wav", kWavFloat, 48000, 2, written);
    AudioFileReader reader;
    ASSERT_EQ(reader.open(path), AudioFileStatus::ok);
    // The first two reads catch a file position or converter state carried over from one read to
    // the next; the third switches to the file's own rate on the same open reader.
    std::vector<float> first, second, asIs;
    ASSERT_EQ(reader.readStereoFloat(44100.0, first), AudioFileStatus::ok);
    ASSERT_EQ(reader.readStereoFloat(44100.0, second), AudioFileStatus::ok);
    ASSERT_EQ(reader.readStereoFloat(48000.0, asIs), AudioFileStatus::ok);
    EXPECT_EQ(first, second);
    // Equality with the source shows that the earlier conversions leave no trace in an unconverted
    // read.
    EXPECT_EQ(asIs, written);
}

TEST_F(SoundFileTest, EmptyFileDecodesToNoFrames)
{
    const std::string path = writeFloats("empty.wav", kWavFloat, 48000, 2, {});
    // Takes both the direct route and the converter, since a file without frames must count as a
    // success in each, not as an error.
    for (double rate : {48000.0, 44100.0}) {
        DecodedAudio decoded = decodeStereoFloat(path, rate);
        ASSERT_TRUE(decoded.ok()) << decoded.message;
        EXPECT_EQ(decoded.frameCount(), 0u);
    }
}

struct LossyCase {
    const char* name;
    int format;
    int rate;
};
void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

// Runs the codec test once for each lossy format, each at the file rate its case names.
class LossyFormats : public SoundFileTest, public ::testing::WithParamInterface<LossyCase> {};

TEST_P(LossyFormats, CompressedToneDecodesToTheTone)
{
    const LossyCase lc = GetParam();
    const std::size_t frames = lc.rate; // one second
    // Both channels carry the same tone, so the one fit below serves for either.
    std::vector<float> written = test::tones({{1000.0, 0.5}, {1000.0, 0.5}}, lc.rate, frames);
    const std::string path = writeFloats(std::string("tone.") + lc.name, lc.format, lc.rate, 2, written);

    DecodedAudio decoded = decodeStereoFloat(path, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    // The decoders trim the encoders' padding; allow one codec frame in case a version
    // trims less.
    const double expected = double(frames) * 44100.0 / lc.rate;
    // The expected length is one second at the target rate, 44100 frames in each case, so 42948 to
    // 45252 are accepted.
    EXPECT_NEAR(double(decoded.frameCount()), expected, 1152.0);
    // Fits only the middle half, about frames 11025 to 33075, away from the padding and the
    // codec's start and end effects.
    const std::size_t first = decoded.frameCount() / 4, last = 3 * decoded.frameCount() / 4;
    for (int channel : {0, 1}) {
        auto fit = test::fitSine(decoded.samples, channel, 1000.0, 44100.0, first, last);
        // These tolerances are wider than in the conversion test because a lossy codec alters the
        // waveform itself.
        EXPECT_NEAR(fit.amplitude, 0.5, 0.02) << "channel " << channel;
        EXPECT_LT(fit.residualRms, 0.01) << "channel " << channel;
    }
}

// Opus does not work at 44100 Hz, so its file is written at 48000 Hz and this case passes through
// the converter as well.
INSTANTIATE_TEST_SUITE_P(Codecs, LossyFormats,
                         ::testing::Values(LossyCase {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
                                           LossyCase {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
                                           LossyCase {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundFileTest, NonAsciiPathsOpen)
{
    // The name is spelled in byte escapes so that it does not depend on the source file's
    // encoding. A hex escape takes in every hex digit that follows, so a letter from a to f must
    // not come directly after one.
    const std::string folder = pathFor("Kl\xC3\xA4nge \xE6\x97\xA5\xE6\x9C\xAC");
    // u8path reads the bytes as UTF-8 whatever the locale is.
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    std::vector<float> written = awkwardFloats(100);
    // The folder part repeats the name created above and must stay equal to it.
    const std::string path = writeFloats("Kl\xC3\xA4nge \xE6\x97\xA5\xE6\x9C\xAC/s\xC3\xAD \xC3\xB1.wav", kWavFloat, 44100, 2, written);

    DecodedAudio decoded = decodeStereoFloat(path, 44100.0);
    ASSERT_TRUE(decoded.ok()) << decoded.message;
    EXPECT_EQ(std::memcmp(decoded.samples.data(), written.data(), written.size() * sizeof(float)), 0);

    // A failure names the path in the same bytes.
    DecodedAudio missing = decodeStereoFloat(folder + "/n\xC3\xA3o.wav", 44100.0);
    // The folder exists and only the file is absent, so the status cannot come from a folder name
    // that was misread.
    EXPECT_EQ(missing.status, AudioFileStatus::missing);
    EXPECT_THAT(missing.message, ::testing::HasSubstr("'" + folder + "/n\xC3\xA3o.wav'"));
}

} // namespace
} // namespace quorvel
