/*
 * Writes audio and text files into a test's scratch folder, and makes and measures sine signals.
 * The float and short writers share one template and differ in the libsndfile function they pass
 * to it. Each writer returns the full path, ready to hand to the code under test. tones produces
 * interleaved frames in the layout the writers take, and fitSine measures one channel of stereo
 * samples against a known frequency.
 */
#include "tests/audiofile/SoundFileFixture.h"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace quorvel::test {

namespace {

template <typename Sample, typename Write>
std::string writeFrames(const std::string& path, int format, int rate, int channels,
                        const std::vector<Sample>& interleaved, Write write)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << "cannot write test file " << path << ": " << sf_strerror(nullptr);
    // EXPECT_NE records a failure but does not leave the function, so this return keeps a null
    // handle away from the write and close calls. The caller still gets the path, though nothing
    // was written there.
    if (!file)
        return path;
    // libsndfile counts frames, not samples: 8 samples in 2 channels are 4 frames. The division
    // rounds down, so an incomplete last frame is not written.
    sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channels);
    EXPECT_EQ(write(file, interleaved.data(), frames), frames);
    sf_close(file);
    return path;
}

} // namespace

std::string SoundFileTest::writeFloats(const std::string& name, int format, int rate, int channels,
                                       const std::vector<float>& interleaved) const
{
    return writeFrames(pathFor(name), format, rate, channels, interleaved, sf_writef_float);
}

std::string SoundFileTest::writeShorts(const std::string& name, int format, int rate, int channels,
                                       const std::vector<short>& interleaved) const
{
    return writeFrames(pathFor(name), format, rate, channels, interleaved, sf_writef_short);
}

std::string SoundFileTest::writeText(const std::string& name, const std::string& text) const
{
    std::string path = pathFor(name);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the path is returned. Binary mode keeps line endings exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Each sample is computed from its frame index rather than from a running phase, so rounding does
// not build up. With rate 8000, frequency 2000 and amplitude 0.5, frame 1 is 0.5 · sin(π/2) = 0.5.
std::vector<float> tones(const std::vector<Tone>& perChannel, double rate, std::size_t frames)
{
    const std::size_t channels = perChannel.size();
    std::vector<float> out(frames * channels);
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t c = 0; c < channels; ++c)
            out[n * channels + c] = static_cast<float>(
                perChannel[c].amplitude * std::sin(2.0 * std::numbers::pi * perChannel[c].frequency * n / rate));
    return out;
}

// The range needs first < last, and stereo must hold at least 2 · last samples. Phase is counted
// from frame 0, not from first, but the amplitude does not depend on it: a = 3 and b = 4 give 5 at
// any offset.
SineFit fitSine(const std::vector<float>& stereo, int channel, double frequency, double rate,
                std::size_t first, std::size_t last)
{
    // Normal equations for x ~ a sin + b cos.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t n = first; n < last; ++n) {
        double w = 2.0 * std::numbers::pi * frequency * n / rate;
        double s = std::sin(w), c = std::cos(w), x = stereo[2 * n + channel];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x * s;
        xc += x * c;
    }
    // Cramer's rule on the 2 × 2 system. The determinant must not be zero; frequency 0 makes every
    // sine term zero, and both coefficients become NaN.
    double det = ss * cc - sc * sc;
    double a = (xs * cc - xc * sc) / det;
    double b = (xc * ss - xs * sc) / det;
    double residual = 0;
    for (std::size_t n = first; n < last; ++n) {
        double w = 2.0 * std::numbers::pi * frequency * n / rate;
        double e = stereo[2 * n + channel] - (a * std::sin(w) + b * std::cos(w));
        residual += e * e;
    }
    return {std::hypot(a, b), std::sqrt(residual / static_cast<double>(last - first))};
}

} // namespace quorvel::test
